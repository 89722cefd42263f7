// Every message the window shows goes through here: text, caption, icon and
// the OK button only, owned by the given window.  Tests capture what a user
// would see instead of showing it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

enum class MessageIcon {
  kStop,         // MB_ICONHAND
  kExclamation,  // MB_ICONEXCLAMATION
  kInformation,  // MB_ICONASTERISK
};

struct ShownMessage {
  QString text;
  QString caption;
  MessageIcon icon;
  QWidget* owner;
};

// Shows the message modally over owner (none: over no window) and returns
// when the user has closed it.
void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);

// While set, messages are handed to the hook instead of being shown.
void SetMessageHook(std::function<void(const ShownMessage&)> hook);
