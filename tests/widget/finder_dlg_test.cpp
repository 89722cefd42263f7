// The main window as a user meets it: the list, a click, the detail pane.
#include <QComboBox>
#include <QPushButton>

#include "res/dialog_templates.h"
#include "tests/widget/widget_fixture.h"

namespace {

using FinderDlgTest = WindowFixture;

// Reads one column from the top row down, so a comparison with a list literal checks the number of
// rows and their order as well as the texts. Columns 0 to 3 hold name, IP, netmask and gateway.
std::vector<std::string> Rows(CFinderDlg& dialog, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < dialog.m_list->GetItemCount(); ++r) {
    out.push_back(dialog.m_list->GetItemText(r, column).toStdString());
  }
  return out;
}

TEST_F(FinderDlgTest, FirstSearchFillsTheListBeforeTheWindowIsShown) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("Same", "192.168.0.30", "255.255.255.0", link).misbehaviour().replyDelayMs = 9;
  AddRecorder("Same", "192.168.0.20", "255.255.255.0", link).misbehaviour().replyDelayMs = 2;
  AddRecorder("Other", "192.168.5.5", "255.255.0.0", link).misbehaviour().replyDelayMs = 5;
  // Stays false if nothing is sent at all, so the expectation below demands both a send and that
  // no top-level window was visible at that moment.
  bool sentWhileHidden = false;
  net.SetCallObserver([&](sim::CallKind kind) {
    if (kind == sim::CallKind::kSendTo) {
      sentWhileHidden = true;
      for (QWidget* w : QApplication::topLevelWidgets()) sentWhileHidden &= !w->isVisible();
    }
  });
  CFinderDlg& dialog = Start();
  // The observer holds a reference to a local variable, while the network is a fixture member that
  // lives on into TearDown. It has to be removed before the test body returns.
  net.SetCallObserver(nullptr);

  EXPECT_TRUE(sentWhileHidden);
  // Registry order (arrival), not sorted; two recorders of one name, two rows.
  EXPECT_EQ(Rows(dialog, 0), (std::vector<std::string>{"Same", "Other", "Same"}));
  EXPECT_EQ(Rows(dialog, 1),
            (std::vector<std::string>{"192.168.0.20", "192.168.5.5", "192.168.0.30"}));
  EXPECT_EQ(Rows(dialog, 2),
            (std::vector<std::string>{"255.255.255.0", "255.255.0.0", "255.255.255.0"}));
  // The fixture's AddRecorder gives each recorder the same gateway, whatever its address.
  EXPECT_EQ(Rows(dialog, 3), std::vector<std::string>(3, "192.168.0.1"));
  EXPECT_EQ(dialog.m_list->GetSelectedRow(), -1);
  EXPECT_EQ(dialog.m_bSelected, 0);
  EXPECT_EQ(Address(dialog.m_ipAddress), "blank");
  // The box has its two entries from the start but none is chosen, so index -1 and an empty text
  // mean "no recorder shown yet", which is distinct from "Disable" at index 0.
  EXPECT_EQ(dialog.m_cbDhcp->currentIndex(), -1);
  EXPECT_EQ(dialog.m_cbDhcp->currentText(), "");
  EXPECT_EQ(dialog.m_cbDhcp->itemText(0), "Disable");
  EXPECT_EQ(dialog.m_cbDhcp->itemText(1), "Enable");
  EXPECT_TRUE(dialog.m_btnConfiguration->isEnabled());
  EXPECT_EQ(Label(dialog, res::kIdModel), "Model :");
  // The focus starts on the first control in tab order, Refresh.
  EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(res::kIdRefresh));
  EXPECT_TRUE(messages.empty());
}

// The 5 ms delay puts "Dynamic" in row 1. The DHCP recorder is clicked first and the static one
// second, so the address fields have to be disabled and then enabled again; a click that only ever
// disabled them would fail here.
TEST_F(FinderDlgTest, AClickFillsTheTargetAndTheDetailPane) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("Static", "192.168.0.20", "255.255.255.0", link);
  AddRecorder("Dynamic", "192.168.0.21", "255.255.255.0", link, /*dhcp=*/true)
      .misbehaviour()
      .replyDelayMs = 5;
  CFinderDlg& dialog = Start();

  ClickRow(dialog, 1);
  EXPECT_EQ(dialog.m_bSelected, 1);
  // The click stores the address as text in this global, separately from what the detail pane
  // shows. Other tests here check that the two can outlast the selection in the list.
  EXPECT_STREQ(g_targetSettings.targetAddress, "192.168.0.21");
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.21");
  EXPECT_EQ(Address(dialog.m_ipNetmask), "255.255.255.0");
  EXPECT_EQ(Address(dialog.m_ipGateway), "192.168.0.1");
  EXPECT_EQ(dialog.m_cbDhcp->currentText(), "Enable");
  EXPECT_FALSE(dialog.m_ipAddress->isEnabled());
  EXPECT_FALSE(dialog.m_ipNetmask->isEnabled());
  EXPECT_FALSE(dialog.m_ipGateway->isEnabled());
  EXPECT_EQ(Label(dialog, res::kIdModel), "Model : Model-Dynamic");
  EXPECT_EQ(Label(dialog, res::kIdMac), "MAC : MAC-Dynamic");
  EXPECT_EQ(Label(dialog, res::kIdHwVersion), "HW Version : HW-Dynamic");
  EXPECT_EQ(Label(dialog, res::kIdFwVersion), "FW Version : FW-Dynamic");
  EXPECT_EQ(dialog.focusWidget(), dialog.m_list);

  ClickRow(dialog, 0);
  EXPECT_STREQ(g_targetSettings.targetAddress, "192.168.0.20");
  EXPECT_EQ(dialog.m_cbDhcp->currentText(), "Disable");
  EXPECT_TRUE(dialog.m_ipAddress->isEnabled());
  EXPECT_TRUE(dialog.m_ipNetmask->isEnabled());
  EXPECT_TRUE(dialog.m_ipGateway->isEnabled());
  EXPECT_EQ(Label(dialog, res::kIdModel), "Model : Model-Static");
  // What a click reads stays: TargetSettings holds the text NUL-filled.
  for (size_t k = std::strlen("192.168.0.20"); k < sizeof g_targetSettings.targetAddress; ++k) {
    // The address is 12 characters long, so the check runs from index 12, the terminator, to the
    // end of the array.
    EXPECT_EQ(g_targetSettings.targetAddress[k], 0);
  }
}

TEST_F(FinderDlgTest, ConfigurationIsEnabledOnlyForRecordersOnTheSubnetOfTheirAddress) {
  struct Case {
    const char* what;
    const char* address;
    const char* netmask;
    int link;  // 0: found through 192.168.0.10, 1: through 10.1.0.1
    bool enabled;
  };
  const Case cases[] = {
      {"same subnet", "192.168.0.20", "255.255.255.0", 0, true},
      {"other subnet", "192.168.1.20", "255.255.255.0", 0, false},
      {"wider netmask", "192.168.1.20", "255.255.0.0", 0, true},
      {"non-contiguous netmask", "192.168.1.20", "255.255.0.255", 0, false},
      {"netmask 0.0.0.0", "172.16.9.9", "0.0.0.0", 0, true},
      // Tested against the address it was found through, not any other one.
      {"second address, its subnet", "10.1.0.77", "255.255.255.0", 1, true},
      {"second address, first one's subnet", "192.168.0.30", "255.255.255.0", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own network with a single recorder, which is why row 0 is the one to
    // click. Both local addresses are present in each case, so a test against the wrong one would
    // show up.
    sim::SimNetwork host;
    const int first = host.AddLink(), second = host.AddLink();
    host.AddLocalAddress("192.168.0.10", first);
    host.AddLocalAddress("10.1.0.1", second);
    sim::RecorderSettings s;
    s.address = c.address;
    s.netmask = c.netmask;
    host.AddRecorder(s, c.link == 0 ? first : second);
    host.Install();
    CFinderDlg& dialog = Start();
    // Start from the opposite state, so the click must set it.
    dialog.m_btnConfiguration->setEnabled(!c.enabled);
    ClickRow(dialog, 0);
    EXPECT_EQ(dialog.m_btnConfiguration->isEnabled(), c.enabled);
    // The application goes before the network of this pass leaves scope, so the dialog never
    // outlives the sockets it was started on.
    app.reset();
  }
  // The networks of the loop are gone by now; the fixture's own one takes their place again before
  // TearDown.
  net.Install();
}

TEST_F(FinderDlgTest, TextsThatAreNotAddressesShowAllBitsSet) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("Odd", "192.168.0.20", "255.255.255.0", link);
  // Built by hand because the fixture's AddRecorder fixes the gateway to a valid address, and this
  // case needs one that cannot be parsed.
  sim::RecorderSettings odd;
  odd.address = "192.168.0.40";
  odd.netmask = "not a mask";
  odd.gateway = "1.2.3.4x";
  net.AddRecorder(odd, link).misbehaviour().replyDelayMs = 5;
  CFinderDlg& dialog = Start();
  ClickRow(dialog, 1);
  EXPECT_EQ(Address(dialog.m_ipNetmask), "255.255.255.255");
  EXPECT_EQ(Address(dialog.m_ipGateway), "255.255.255.255");
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.40");
}

TEST_F(FinderDlgTest, AClickBelowTheRowsOnlyRecordsThatAClickHappened) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("One", "192.168.0.20", "255.255.255.0", link);
  CFinderDlg& dialog = Start();
  ClickRow(dialog, 0);
  // The button and the flag are set by hand to values the earlier click did not leave, so it is
  // visible which of them the next click touches.
  dialog.m_btnConfiguration->setEnabled(false);
  dialog.m_bSelected = 0;

  ClickRow(dialog, -1);
  // The flag says that a click happened, not that a row is chosen: here it is 1 while the selected
  // row is -1. Code that needs a recorder must ask the list for its row.
  EXPECT_EQ(dialog.m_bSelected, 1);
  EXPECT_EQ(dialog.m_list->GetSelectedRow(), -1);
  EXPECT_STREQ(g_targetSettings.targetAddress, "192.168.0.20");
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.20");
  EXPECT_EQ(Label(dialog, res::kIdModel), "Model : Model-One");
  EXPECT_FALSE(dialog.m_btnConfiguration->isEnabled());
}

TEST_F(FinderDlgTest, RefreshClearsListFieldsAndLabelsButKeepsChoiceStatesAndTarget) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("Dyn", "192.168.3.21", "255.255.255.0", link, /*dhcp=*/true);
  CFinderDlg& dialog = Start();
  ClickRow(dialog, 0);
  ASSERT_FALSE(dialog.m_btnConfiguration->isEnabled());
  ASSERT_FALSE(dialog.m_ipAddress->isEnabled());

  QTest::mouseClick(dialog.GetDlgItem(res::kIdRefresh), Qt::LeftButton);
  // One row, not two: the list is emptied before the new search fills it with the same recorder.
  EXPECT_EQ(dialog.m_list->GetItemCount(), 1);
  EXPECT_EQ(dialog.m_list->GetSelectedRow(), -1);
  EXPECT_EQ(dialog.m_bSelected, 0);
  for (CIPAddressCtrl* field : {dialog.m_ipAddress, dialog.m_ipNetmask, dialog.m_ipGateway}) {
    EXPECT_TRUE(field->IsBlank());
    EXPECT_FALSE(field->isEnabled());
  }
  EXPECT_EQ(Label(dialog, res::kIdModel), "Model :");
  EXPECT_EQ(Label(dialog, res::kIdMac), "MAC :");
  EXPECT_EQ(Label(dialog, res::kIdHwVersion), "HW Version :");
  EXPECT_EQ(Label(dialog, res::kIdFwVersion), "FW Version :");
  EXPECT_EQ(dialog.m_cbDhcp->currentText(), "Enable");
  EXPECT_FALSE(dialog.m_btnConfiguration->isEnabled());
  // The target survives although no row is selected any more, so it names the recorder of the last
  // click, not the current selection.
  EXPECT_STREQ(g_targetSettings.targetAddress, "192.168.3.21");
}

TEST_F(FinderDlgTest, ChoosingDhcpByHandTogglesTheFieldsAndKeepsTheirContents) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("One", "192.168.0.20", "255.255.255.0", link);
  CFinderDlg& dialog = Start();
  ClickRow(dialog, 0);
  ASSERT_EQ(dialog.m_cbDhcp->currentText(), "Disable");

  dialog.m_cbDhcp->setFocus();
  QTest::keyClick(dialog.m_cbDhcp, Qt::Key_Down);  // to "Enable"
  // Changing the choice only switches the fields on or off. Their contents stay, so going back to
  // "Disable" brings back the values read from the recorder.
  EXPECT_EQ(dialog.m_cbDhcp->currentText(), "Enable");
  for (CIPAddressCtrl* field : {dialog.m_ipAddress, dialog.m_ipNetmask, dialog.m_ipGateway}) {
    EXPECT_FALSE(field->isEnabled());
  }
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.20");

  QTest::keyClick(dialog.m_cbDhcp, Qt::Key_Up);  // back to "Disable"
  for (CIPAddressCtrl* field : {dialog.m_ipAddress, dialog.m_ipNetmask, dialog.m_ipGateway}) {
    EXPECT_TRUE(field->isEnabled());
  }
  EXPECT_EQ(Address(dialog.m_ipNetmask), "255.255.255.0");
}

TEST_F(FinderDlgTest, ArrowKeysMoveTheSelectionButNotTheDetailPane) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("One", "192.168.0.20", "255.255.255.0", link);
  AddRecorder("Two", "192.168.0.21", "255.255.255.0", link).misbehaviour().replyDelayMs = 5;
  CFinderDlg& dialog = Start();
  ClickRow(dialog, 0);
  QTest::keyClick(dialog.m_list, Qt::Key_Down);
  // The selection is on row 1 while target and detail pane still belong to row 0. Only a mouse
  // click brings them together, so the selected row must not be taken for the target.
  EXPECT_EQ(dialog.m_list->GetSelectedRow(), 1);
  EXPECT_STREQ(g_targetSettings.targetAddress, "192.168.0.20");
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.20");
  EXPECT_EQ(Label(dialog, res::kIdModel), "Model : Model-One");
}

TEST_F(FinderDlgTest, EnterLeavesTheDialogOpenAndEscapeClosesIt) {
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("One", "192.168.0.20", "255.255.255.0", link);
  CFinderDlg& dialog = Start();
  ClickRow(dialog, 0);
  // Return is tried in the list and in an edit field. The recorder has DHCP off, so the click left
  // the address fields enabled and able to take the focus.
  for (QWidget* target : std::vector<QWidget*>{dialog.m_list, dialog.m_ipAddress->field(0)}) {
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
  }
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.20");
  QTest::keyClick(dialog.m_list, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FinderDlgTest, NoAnswerOpensWithAnEmptyListAndNoMessage) {
  net.AddLocalAddress("192.168.0.10", Link());
  CFinderDlg& dialog = Start();
  EXPECT_EQ(dialog.m_list->GetItemCount(), 0);
  EXPECT_TRUE(dialog.m_ipAddress->IsBlank());
  EXPECT_EQ(Label(dialog, res::kIdFwVersion), "FW Version :");
  EXPECT_TRUE(messages.empty());
  // A click in the empty list still counts as a click.
  ClickRow(dialog, -1);
  EXPECT_EQ(dialog.m_bSelected, 1);
}

TEST(FinderDlgStaticTest, ParseDottedAddressReadsEveryForm) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: fails
  };
  // A prefix 0x means hexadecimal and a leading 0 octal, yet the digit 9 is accepted there: "019"
  // is 1 * 8 + 9 = 17. An empty part counts as 0. Blanks may follow the address but not precede
  // it, though a text of blanks alone gives 0.0.0.0. The last part must fit its bytes, so 65536
  // fails as the third of three.
  const Case cases[] = {
      {"192.168.0.1", "192.168.0.1"}, {"10.1", "10.0.0.1"},
      {"10.1.2", "10.1.0.2"},         {"0x7f.1", "127.0.0.1"},
      {"010.0.0.1", "8.0.0.1"},       {"019", "0.0.0.17"},
      {"1..2", "1.0.0.2"},            {"", "0.0.0.0"},
      {"   ", "0.0.0.0"},             {"4294967295", "255.255.255.255"},
      {"1.2.3.4 \t\n", "1.2.3.4"},    {"1.2.3.4\r\n", "1.2.3.4"},
      {"1.2.3.4.5", nullptr},         {"256.1.2.3", nullptr},
      {"1.2.3.256", nullptr},         {"1.2.65536", nullptr},
      {"1.2.3.4x", nullptr},          {"1.2.3.4 x", nullptr},
      {" 1.2.3.4", nullptr},          {"0xg", nullptr},
  };
  for (const Case& c : cases) {
    // A recognisable pattern, so a failed parse that wrote to the cell anyway would be noticed.
    uint32_t cell = 0xA5A5A5A5u;
    const int result = CFinderDlg::ParseDottedAddress(c.text, &cell);
    if (!c.expected) {
      EXPECT_EQ(result, 0) << '"' << c.text << '"';
      EXPECT_EQ(cell, 0xA5A5A5A5u) << "the cell is left alone";
      continue;
    }
    ASSERT_EQ(result, 1) << '"' << c.text << '"';
    // Network byte order: the first octet in the lowest-addressed byte.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&cell);
    const std::string got = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
                            std::to_string(b[2]) + "." + std::to_string(b[3]);
    EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
  }
  // The cell may be null; the text is then only checked.
  EXPECT_EQ(CFinderDlg::ParseDottedAddress("1.2.3.4", nullptr), 1);
}

// The values fit (size - icon + 1) / 2. For 36 that is 5 / 2 = 2, for 33 it is 2 / 2 = 1. For 20
// it is -11 / 2, which gives -5 because integer division cuts towards zero; rounding down would
// give -6.
TEST(FinderDlgStaticTest, MinimizedIconIsCentredWithTruncatingDivision) {
  const QSize icon(32, 32);
  EXPECT_EQ(CFinderDlg::MinimizedIconPosition(QRect(0, 0, 36, 36), icon), QPoint(2, 2));
  EXPECT_EQ(CFinderDlg::MinimizedIconPosition(QRect(0, 0, 33, 33), icon), QPoint(1, 1));
  EXPECT_EQ(CFinderDlg::MinimizedIconPosition(QRect(0, 0, 20, 36), icon).x(), -5);
}

}  // namespace
