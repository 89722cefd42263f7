// Start-up, the look of the main dialog, and the controls of our own.
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>

#include "res/dialog_templates.h"
#include "tests/widget/widget_fixture.h"

namespace {

using StartUpTest = WindowFixture;

TEST_F(StartUpTest, SocketLayerThatCannotStartShowsOnlyItsMessageAndEnds) {
  net.AddLocalAddress("192.168.0.10", Link());
  net.SetStartupFails(true);
  CFinderApp finder;
  EXPECT_FALSE(finder.InitInstance());
  EXPECT_TRUE(finder.socketsFailed());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Windows sockets initialization failed.");
  // The application's title: the executable's name without its extension.
  EXPECT_EQ(messages[0].caption, QCoreApplication::applicationName());
  EXPECT_EQ(messages[0].caption, "widget_tests");
  EXPECT_EQ(messages[0].icon, MessageIcon::kExclamation);
  EXPECT_EQ(finder.m_pMainWnd, nullptr);
  EXPECT_TRUE(net.CallsOf(sim::CallKind::kSendTo).empty()) << "no search was made";
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible());
}

TEST_F(StartUpTest, MainDialogIsLaidOutFromItsTemplateInTheDialogColours) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  CFinderDlg& dialog = Start();
  const res::DialogTemplate& t = res::MainDialogTemplate();

  // Dialog units from the dialog font's own metrics (Arial 8 point, or its
  // metric twin): x by a quarter of the average letter width, y by an eighth
  // of the height.
  QFont font("Arial");
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  const double unitX =
      ((metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 +
        1) / 2) / 4.0;
  const double unitY = metrics.height() / 8.0;
  EXPECT_NEAR(dialog.width(), t.width * unitX, 1.0);
  EXPECT_NEAR(dialog.height(), t.height * unitY, 1.0);
  EXPECT_EQ(dialog.windowTitle(), "Vantrel Quarvex Utility");

  int checked = 0;
  for (QObject* child : dialog.children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || !w->objectName().startsWith("control-")) continue;
    const int index = w->objectName().section('-', -1).toInt();
    const res::ControlTemplate& c = t.controls[index];
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.id));
    EXPECT_NEAR(w->x(), c.x * unitX, 1.0);
    EXPECT_NEAR(w->y(), c.y * unitY, 1.0);
    EXPECT_NEAR(w->width(), c.width * unitX, 1.0);
    if (c.kind != res::ControlKind::kComboBox) {
      EXPECT_NEAR(w->height(), c.height * unitY, 1.0);
    } else {
      EXPECT_LE(w->height(), c.height * unitY) << "closed, it is shorter than with its list";
    }
    ++checked;
  }
  EXPECT_EQ(checked, t.controlCount);

  // Tab walks the tab-stop controls in template order, and round again.
  std::vector<QWidget*> tabStops;
  for (int i = 0; i < t.controlCount; ++i) {
    if (t.controls[i].styles & res::kTabStop) tabStops.push_back(dialog.GetDlgItem(t.controls[i].id));
  }
  tabStops.front()->setFocus();
  for (size_t i = 1; i <= tabStops.size(); ++i) {
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
    QWidget* focused = dialog.focusWidget();
    QWidget* expected = tabStops[i % tabStops.size()];
    EXPECT_TRUE(focused == expected || expected->isAncestorOf(focused)) << "tab " << i;
  }

  // Colours: the dialog's background, white labels and group-box titles;
  // the list keeps the system's colours.
  const QImage image = dialog.grab().toImage();
  EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 98, 147));
  EXPECT_EQ(image.pixelColor(dialog.width() - 3, dialog.height() - 3), QColor(0, 98, 147));
  auto* label = qobject_cast<QLabel*>(dialog.GetDlgItem(res::kIdModel));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
    EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  }
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(0, 98, 147));
  EXPECT_NE(dialog.m_list->palette().color(QPalette::Base), QColor(0, 98, 147));
  // Label text is drawn in white: some pixel of the "Model :" label is.
  const QRect labelRect = label->geometry();
  bool white = false;
  for (int y = labelRect.top(); y <= labelRect.bottom() && !white; ++y) {
    for (int x = labelRect.left(); x <= labelRect.left() + 30 && !white; ++x) {
      white = image.pixelColor(x, y) == QColor(255, 255, 255);
    }
  }
  EXPECT_TRUE(white);
  // The list: four left-aligned columns of the stated widths, full-row select.
  ASSERT_EQ(dialog.m_list->columnCount(), 4);
  const int widths[] = {94, 80, 80, 80};
  const char* headings[] = {"Name", "IP", "Netmask", "Gateway"};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(dialog.m_list->columnWidth(c), widths[c]);
    EXPECT_EQ(dialog.m_list->headerItem()->text(c), headings[c]);
  }
  EXPECT_EQ(dialog.m_list->GetExtendedStyle(), LVS_EX_FULLROWSELECT);
  EXPECT_EQ(dialog.m_list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(dialog.m_list->isSortingEnabled());
  dialog.close();
}

TEST(IpAddressCtrlTest, FieldsReadWriteBlankAndFocusAsOneControl) {
  CIPAddressCtrl control;
  control.resize(150, 20);
  EXPECT_TRUE(control.IsBlank());
  control.SetAddress(0xC0A80014u);  // 192.168.0.20
  uint8_t a, b, c, d;
  EXPECT_EQ(control.GetAddress(a, b, c, d), 4);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({192, 168, 0, 20}));

  // One field emptied: no longer blank only when all are empty; reads 0.
  control.field(3)->clear();
  EXPECT_FALSE(control.IsBlank());
  EXPECT_EQ(control.GetAddress(a, b, c, d), 3);
  EXPECT_EQ(d, 0);
  control.ClearAddress();
  EXPECT_TRUE(control.IsBlank());
  EXPECT_EQ(control.GetAddress(a, b, c, d), 0);
  EXPECT_EQ(a, 0);

  control.setEnabled(false);
  for (int n = 0; n < 4; ++n) EXPECT_FALSE(control.field(n)->isEnabled());
  control.setEnabled(true);

  // Typing: digits only, values above 255 become 255, "." moves on.
  control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
  control.SetFieldFocus(0);
  for (char key : std::string("10.0.300x7")) QTest::keyClick(control.focusWidget(), key);
  EXPECT_EQ(control.GetAddress(a, b, c, d), 4);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({10, 0, 255, 7}));
  control.SetFieldFocus(2);
  EXPECT_EQ(control.focusWidget(), control.field(2));
  EXPECT_EQ(control.field(2)->selectedText(), "255");
}

}  // namespace
