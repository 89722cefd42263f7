/*
 * Builds an IPv4 entry field from four line edits and three dot labels in one frame. Typed digits
 * pass the validator and then OnFieldEdited, which caps the value and moves the focus on; the
 * navigation keys are caught earlier, in eventFilter. Values set by the program go straight into
 * the line edits and move no focus. The frame lays out its children itself on every resize and
 * follows the enabled state with its colours.
 */
#include "app/controls/ip_address_ctrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  // The pattern limits the text to three digits, not to 255: 999 gets through and is capped in
  // OnFieldEdited.
  auto* validator = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), this);
  for (int n = 0; n < 4; ++n) {
    auto* edit = new QLineEdit(this);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(3);
    edit->setValidator(validator);
    edit->setAutoFillBackground(false);
    edit->installEventFilter(this);
    // textEdited comes from the user's typing, not from setText. SetAddress therefore does not
    // make the focus jump, and the setText in OnFieldEdited does not call it again.
    connect(edit, &QLineEdit::textEdited, this, [this, n] { OnFieldEdited(n); });
    fields_[static_cast<size_t>(n)] = edit;
  }
  for (int n = 0; n < 3; ++n) {
    auto* dot = new QLabel(".", this);
    dot->setAlignment(Qt::AlignCenter);
    dots_[static_cast<size_t>(n)] = dot;
  }
  // Tab leaves the control as a whole; the fields are reached by typing.
  setFocusProxy(fields_[0]);
  for (QLineEdit* edit : fields_) edit->setFocusPolicy(Qt::ClickFocus);
  fields_[0]->setFocusPolicy(Qt::StrongFocus);
  UpdateColours();
}

void CIPAddressCtrl::ClearAddress() {
  for (QLineEdit* edit : fields_) edit->clear();
}

bool CIPAddressCtrl::IsBlank() const {
  for (QLineEdit* edit : fields_) {
    if (!edit->text().isEmpty()) return false;
  }
  return true;
}

void CIPAddressCtrl::SetAddress(uint32_t address) {
  for (int n = 0; n < 4; ++n) {
    // The shift runs 24, 16, 8, 0, so 0xC0A80001 shows as 192, 168, 0 and 1.
    fields_[static_cast<size_t>(n)]->setText(QString::number((address >> (24 - 8 * n)) & 0xFF));
  }
}

// A blank field and a typed 0 both give 0; only the returned count tells them apart.
int CIPAddressCtrl::GetAddress(uint8_t& first, uint8_t& second, uint8_t& third,
                               uint8_t& fourth) const {
  uint8_t* out[4] = {&first, &second, &third, &fourth};
  int filled = 0;
  for (int n = 0; n < 4; ++n) {
    const QString text = fields_[static_cast<size_t>(n)]->text();
    *out[n] = 0;
    if (text.isEmpty()) continue;
    ++filled;
    const int value = text.toInt();
    *out[n] = static_cast<uint8_t>(value > 255 ? 255 : value);
  }
  return filled;
}

void CIPAddressCtrl::SetFieldFocus(int field) {
  if (field < 0 || field > 3) field = 0;
  QLineEdit* edit = fields_[static_cast<size_t>(field)];
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
}

void CIPAddressCtrl::OnFieldEdited(int n) {
  QLineEdit* edit = fields_[static_cast<size_t>(n)];
  if (edit->text().toInt() > 255) edit->setText("255");
  // Moves on only when the cursor stands behind the third digit, so a correction in the middle of
  // a field keeps the focus. setText leaves the cursor at the end, so 300 becomes 255 and moves on
  // too.
  if (edit->text().size() == 3 && edit->cursorPosition() == 3 && n < 3) SetFieldFocus(n + 1);
}

// Sees the key before the line edit does. Returning true swallows it; a key that only breaks out
// of the switch goes on to the line edit as usual.
bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  int n = 0;
  while (n < 4 && fields_[static_cast<size_t>(n)] != watched) ++n;
  if (n == 4) return QFrame::eventFilter(watched, event);
  QLineEdit* edit = fields_[static_cast<size_t>(n)];
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
      // Typing "192." has already moved on at the 2, so the period arrives in the next field.
      // While that field is blank the period is swallowed there instead of skipping it.
      if (n < 3 && !edit->text().isEmpty()) SetFieldFocus(n + 1);
      return true;
    case Qt::Key_Backspace:
      // With a selection the key has to reach the line edit, which deletes the selected text, even
      // when the cursor is at 0.
      if (edit->cursorPosition() == 0 && !edit->hasSelectedText() && n > 0) {
        QLineEdit* previous = fields_[static_cast<size_t>(n - 1)];
        previous->setFocus(Qt::OtherFocusReason);
        // Sets the cursor behind the last digit without selecting, so this key press deletes
        // nothing and the next one removes that digit.
        previous->end(false);
        return true;
      }
      break;
    case Qt::Key_Left:
      if (edit->cursorPosition() == 0 && n > 0) {
        fields_[static_cast<size_t>(n - 1)]->setFocus(Qt::OtherFocusReason);
        fields_[static_cast<size_t>(n - 1)]->end(false);
        return true;
      }
      break;
    case Qt::Key_Right:
      if (edit->cursorPosition() == edit->text().size() && n < 3) {
        fields_[static_cast<size_t>(n + 1)]->setFocus(Qt::OtherFocusReason);
        fields_[static_cast<size_t>(n + 1)]->home(false);
        return true;
      }
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

void CIPAddressCtrl::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  LayoutFields();
}

void CIPAddressCtrl::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    UpdateColours();
  }
}

void CIPAddressCtrl::UpdateColours() {
  // Enabled it is an edit field in the system's colours; disabled it asks for
  // its colours as a static text does, and so shows the dialog's.
  setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
  for (QWidget* dot : dots_) {
    dot->setForegroundRole(isEnabled() ? QPalette::Text : QPalette::WindowText);
  }
}

void CIPAddressCtrl::LayoutFields() {
  const QRect inner = contentsRect();
  const int dotWidth = fontMetrics().horizontalAdvance('.') + 2;
  // The division drops the remainder, which stays free at the right: 152 pixels with dots of 6
  // give fields of 33 and leave 2 over.
  const int fieldWidth = (inner.width() - 3 * dotWidth) / 4;
  int x = inner.left();
  for (int n = 0; n < 4; ++n) {
    fields_[static_cast<size_t>(n)]->setGeometry(x, inner.top(), fieldWidth, inner.height());
    x += fieldWidth;
    if (n < 3) {
      dots_[static_cast<size_t>(n)]->setGeometry(x, inner.top(), dotWidth, inner.height());
      x += dotWidth;
    }
  }
}
