/*
 * Builds Qt dialogs from dialog templates. The constructor sets the font, derives the base units
 * from it, creates a widget for each template control and fixes the window's size. DoModal or
 * CreateModeless then initialises the dialog once, focuses the first tab stop, centres the window
 * and shows it. Controls with an id are kept in items_, where the text accessors and the Enter key
 * look them up. The colours are shared by the whole file and read during construction, so they
 * have to be set before a dialog is created.
 */
#include "app/template_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/controls/ip_address_ctrl.h"
#include "app/controls/list_ctrl.h"

namespace {

QColor g_background = QColor(240, 240, 240);
QColor g_text = QColor(0, 0, 0);
// While false, a dialog keeps the application's palette; address fields and group box titles use
// the two colours above either way.
bool g_coloursSet = false;

// Computes value * numerator / denominator in 64 bits, rounded to nearest with halves away from
// zero: 7 * 6 / 4 is 10.5 and gives 11, and -7 gives -11. The denominator must be positive.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

// A label whose text is a pixel or a few wider than its rectangle (the
// template was laid out with another renderer's glyph widths) is drawn a
// little tighter rather than clipped.
void FitText(QLabel* label, int width) {
  const QString text = label->text();
  const int overflow = QFontMetrics(label->font()).horizontalAdvance(text) - width + 1;
  // A single character has no gap to tighten, and the division below would be by zero.
  if (overflow <= 0 || text.size() < 2) return;
  QFont tighter = label->font();
  // Spreads the excess over the gaps between characters, at most one pixel each: 4 pixels over 21
  // characters gives -0.2 per gap. Text that is far too long is still clipped.
  tighter.setLetterSpacing(QFont::AbsoluteSpacing,
                           -std::min(1.0, double(overflow) / double(text.size() - 1)));
  label->setFont(tighter);
}

}  // namespace

void SetDialogBkColor(const QColor& background, const QColor& text) {
  g_background = background;
  g_text = text;
  g_coloursSet = true;
}

QColor DialogBackgroundColour() { return g_background; }
QColor DialogTextColour() { return g_text; }

// Latin-1 maps each byte to the character of the same number, so bytes survive a trip through this
// and ToBytes. Characters beyond Latin-1 do not survive ToBytes.
QString FromBytes(const char* text) { return QString::fromLatin1(text); }

QByteArray ToBytes(const QString& text) { return text.toLatin1(); }

CDialog::CDialog(const res::DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), template_(dialogTemplate) {
  // CustomizeWindowHint drops the default title bar buttons, so just the ones named here appear.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (template_.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(flags);
  setWindowTitle(QString::fromLatin1(template_.caption));
  // The order matters: the base units are measured from this font, and BuildControls and the
  // client size below both depend on them.
  setFont(DialogFont(template_));
  baseUnits_ = BaseUnits(font());

  if (g_coloursSet) {
    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      p.setColor(group, QPalette::Window, g_background);
      p.setColor(group, QPalette::WindowText, g_text);
    }
    setPalette(p);
    setAutoFillBackground(true);
  }
  BuildControls();
  const QRect client = MapDialogRect(0, 0, template_.width, template_.height);
  setFixedSize(client.size());
}

QFont CDialog::DialogFont(const res::DialogTemplate& dialogTemplate) {
  QFont font(QString::fromLatin1(dialogTemplate.fontName));
  // Points to pixels at a fixed 96 per inch, whatever the screen reports: 9 points give 12 pixels,
  // 8 points give 11.
  font.setPixelSize(MulDiv(dialogTemplate.fontPoints, 96, 72));
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

QSize CDialog::BaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average letter width, rounded: 52 letters over 338 pixels average 6.5; 338 / 26 is 13, and
  // (13 + 1) / 2 gives 7.
  return QSize((letters / 26 + 1) / 2, metrics.height());
}

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// Edges are mapped and then subtracted, so that adjoining controls still meet after rounding: with
// base width 6, x 5 and width 5 give edges 8 and 15, so 7 pixels, where the width mapped alone
// would give 8.
QRect CDialog::MapDialogRect(int x, int y, int width, int height) const {
  const int left = MulDiv(x, baseUnits_.width(), 4);
  const int top = MulDiv(y, baseUnits_.height(), 8);
  const int right = MulDiv(x + width, baseUnits_.width(), 4);
  const int bottom = MulDiv(y + height, baseUnits_.height(), 8);
  return QRect(left, top, right - left, bottom - top);
}

void CDialog::BuildControls() {
  // The list view, combo boxes, edit fields and push buttons keep the
  // system's colours; only the dialog, its labels and group boxes take the
  // dialog colours.
  const QPalette system = QApplication::palette();
  QWidget* previousTabStop = nullptr;
  std::vector<QWidget*> groupBoxes;
  for (int i = 0; i < template_.controlCount; ++i) {
    const res::ControlTemplate& c = template_.controls[i];
    const QString text = QString::fromLatin1(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
      case res::ControlKind::kPushButton:
      case res::ControlKind::kDefaultPushButton: {
        auto* button = new QPushButton(text, this);
        // With auto-default on, QDialog would make a focused button the default; off, the
        // template's choice stands, and keyPressEvent relies on it.
        button->setAutoDefault(false);
        button->setDefault(c.kind == res::ControlKind::kDefaultPushButton);
        button->setPalette(system);
        // The lambda calls the virtual method at click time, so a derived dialog's OnOK is the one
        // that runs.
        if (c.id == res::kIdOk) connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
        if (c.id == res::kIdCancel) {
          connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
        }
        w = button;
        break;
      }
      case res::ControlKind::kListView: {
        auto* list = new CListCtrl(this);
        list->setPalette(system);
        list->setFrameShape((c.styles & res::kBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
        w = list;
        break;
      }
      case res::ControlKind::kGroupBox: {
        auto* box = new QGroupBox(text, this);
        // Only a frame and a title: clicks go through to what lies inside.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        // An etched frame whose top line runs through the middle of the title.
        box->setStyleSheet(
            QString("QGroupBox { border: 1px solid palette(mid); margin-top: 6px; color: %1; }"
                    "QGroupBox::title { subcontrol-origin: margin; left: 6px; top: 0px;"
                    " padding: 0px 2px; }")
                .arg(g_text.name()));
        groupBoxes.push_back(box);
        w = box;
        break;
      }
      case res::ControlKind::kLabel: {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(false);  // one line, clipped to its rectangle
        w = label;
        break;
      }
      case res::ControlKind::kIpAddress: {
        auto* ip = new CIPAddressCtrl(this);
        QPalette p = system;
        p.setColor(QPalette::Window, g_background);
        p.setColor(QPalette::WindowText, g_text);
        // A disabled address field keeps the dialog's own colours instead of the system's greyed
        // look.
        p.setColor(QPalette::Disabled, QPalette::Text, g_text);
        p.setColor(QPalette::Disabled, QPalette::Base, g_background);
        ip->setPalette(p);
        w = ip;
        break;
      }
      case res::ControlKind::kComboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable((c.styles & res::kDropDown) != 0);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setPalette(system);
        w = combo;
        break;
      }
      case res::ControlKind::kEdit: {
        auto* edit = new QLineEdit(this);
        edit->setFrame((c.styles & res::kBorder) != 0);
        if (c.styles & res::kPassword) edit->setEchoMode(QLineEdit::Password);
        edit->setPalette(system);
        w = edit;
        break;
      }
    }
    QRect rect = MapDialogRect(c.x, c.y, c.width, c.height);
    if (c.kind == res::ControlKind::kComboBox) {
      // The template's height includes the dropped-down list; closed, the
      // combo box is as tall as its edit field.
      rect.setHeight(std::min(rect.height(), w->sizeHint().height()));
      static_cast<QComboBox*>(w)->setMaxVisibleItems(8);
    }
    if (c.kind == res::ControlKind::kLabel) FitText(static_cast<QLabel*>(w), rect.width());
    w->setGeometry(rect);
    // The index keeps names distinct when several controls share an id.
    w->setObjectName(QString("control-%1-%2").arg(c.id).arg(i));
    if (c.styles & res::kTabStop) {
      w->setFocusPolicy(Qt::StrongFocus);
      // Chains each tab stop to the one before it, so Tab follows template order.
      if (previousTabStop) QWidget::setTabOrder(previousTabStop, w);
      previousTabStop = w;
    } else if (c.kind != res::ControlKind::kIpAddress) {
      // Neither Tab nor a click focuses such a control. An address field without the style keeps
      // the policy it was built with.
      w->setFocusPolicy(Qt::NoFocus);
    }
    // Controls without an id cannot be found through GetDlgItem; if an id occurs twice, the later
    // control replaces the earlier.
    if (c.id != res::kNoId) items_[c.id] = w;
  }
  // Puts the frames beneath their siblings, wherever the template lists them, so they do not paint
  // over the controls inside.
  for (QWidget* box : groupBoxes) box->lower();
}

QWidget* CDialog::GetDlgItem(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

// qobject_cast gives null for a null pointer or another widget type, so an unknown id or another
// kind of control is silently ignored.
void CDialog::SetDlgItemText(int id, const QString& text) {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
  if (auto* button = qobject_cast<QPushButton*>(w)) button->setText(text);
}

QString CDialog::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  return {};
}

bool CDialog::OnInitDialog() {
  if (template_.comboInitId != res::kNoId) {
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(template_.comboInitId))) {
      for (int i = 0; i < template_.comboInitCount; ++i) {
        combo->addItem(QString::fromLatin1(template_.comboInitItems[i]));
      }
      const res::ControlTemplate* c = res::FindControl(template_, template_.comboInitId);
      if (c && (c->styles & res::kSorted)) combo->model()->sort(0);
      // Adding items to an empty combo box selects one, so the selection and the edit text are
      // reset to start with no choice made.
      combo->setCurrentIndex(-1);
      combo->setEditText(QString());
    }
  }
  // Runs after the combo box is filled, so an override finds its items in place.
  DoDataExchange();
  return true;
}

void CDialog::Centre() {
  const QWidget* owner = parentWidget();
  QRect area = owner ? owner->frameGeometry()
                     : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
  // Lines up the two centres: in a 1920 by 1040 area at the origin, a 400 by 300 dialog goes to
  // 959 - 199, 519 - 149, that is 760, 370.
  move(area.center() - rect().center());
}

// Initialisation waits until here because a virtual call from the constructor would not reach a
// derived OnInitDialog. It runs once per object, so showing the dialog again keeps its contents
// and does not fill the combo box twice. An OnInitDialog that returns false leaves the focus
// alone.
int CDialog::DoModal() {
  if (!initialised_) {
    initialised_ = true;
    if (OnInitDialog()) FocusFirstTabStop();
  }
  Centre();
  return exec();
}

void CDialog::CreateModeless() {
  if (!initialised_) {
    initialised_ = true;
    if (OnInitDialog()) FocusFirstTabStop();
  }
  Centre();
  show();
}

void CDialog::FocusFirstTabStop() {
  for (int i = 0; i < template_.controlCount; ++i) {
    const res::ControlTemplate& c = template_.controls[i];
    QWidget* w = GetDlgItem(c.id);
    // Disabled controls are passed over; if none qualifies, the focus stays as it is.
    if ((c.styles & res::kTabStop) && w && w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void CDialog::OnOK() { QDialog::accept(); }

// The base class must be named: a plain reject() would reach the override below, which calls back
// here without end.
void CDialog::OnCancel() { QDialog::reject(); }

// QDialog calls reject() when the window is closed from its title bar, so that route ends in
// OnCancel too.
void CDialog::reject() { OnCancel(); }

// Enter and Escape are handled here and not passed on, so that they end in the virtual OnOK and
// OnCancel or in a button's click. An OnOK that returns without closing, as the login dialog's
// can, keeps the window open.
void CDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter presses the push button that has the focus, else the default
    // button; with neither it is the OK command.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
      focused->click();
      return;
    }
    for (auto& [id, w] : items_) {
      auto* button = qobject_cast<QPushButton*>(w);
      if (button && button->isDefault() && button->isEnabled()) {
        button->click();
        return;
      }
    }
    OnOK();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    OnCancel();
    return;
  }
  QDialog::keyPressEvent(event);
}
