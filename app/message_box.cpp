/*
 * A message goes to the hook if one is set; otherwise its icon is translated to Qt's and a modal
 * box opens.
 */
#include "app/message_box.h"

#include <QMessageBox>

namespace {
// A function-local static is built on first use, whatever the order of static initialisation.
std::function<void(const ShownMessage&)>& Hook() {
  static std::function<void(const ShownMessage&)> hook;
  return hook;
}
}  // namespace

void SetMessageHook(std::function<void(const ShownMessage&)> hook) { Hook() = std::move(hook); }

void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
  if (Hook()) {
    Hook()({text, caption, icon, owner});
    return;
  }
  QMessageBox::Icon qtIcon = QMessageBox::Information;
  if (icon == MessageIcon::kStop) qtIcon = QMessageBox::Critical;
  if (icon == MessageIcon::kExclamation) qtIcon = QMessageBox::Warning;
  QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}
