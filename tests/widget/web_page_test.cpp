// The Configuration button and the double-click on a row.
#include <QPushButton>
#include <QScrollBar>

#include "res/dialog_templates.h"
#include "tests/unit/launcher_fake.h"
#include "tests/widget/widget_fixture.h"

namespace {

// Adds a fake launcher to the window fixture, so that opening a page records the command in
// fake.started instead of running a program. The fake is installed once the network is ready, and
// the system's launcher is put back before the windows are torn down.
class WebPageTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    InstallLauncherPlatform(fake.Table());
  }
  void TearDown() override {
    InstallSystemLauncherPlatform();
    WindowFixture::TearDown();
  }
  // Recorder i gets address 192.168.0.(20 + i) and a delay of 1 + i ms, so the answers arrive in
  // order and row i shows "R" followed by i.
  CFinderDlg& StartWith(int recorders) {
    const int link = Link();
    net.AddLocalAddress("192.168.0.10", link);
    for (int i = 0; i < recorders; ++i) {
      AddRecorder("R" + std::to_string(i), "192.168.0." + std::to_string(20 + i),
                  "255.255.255.0", link)
          .misbehaviour()
          .replyDelayMs = 1 + i;
    }
    return Start();
  }
  void Configuration(CFinderDlg& dialog) {
    QTest::mouseClick(dialog.GetDlgItem(res::kIdConfiguration), Qt::LeftButton);
  }
  FakeLauncher fake;
};

TEST_F(WebPageTest, WithoutASelectedRowBothAskForOne) {
  CFinderDlg& dialog = StartWith(1);
  Configuration(dialog);
  // Three pixels above the bottom edge of the view, which a single row does not reach.
  const QPoint below(5, dialog.m_list->viewport()->height() - 3);
  QTest::mouseDClick(dialog.m_list->viewport(), Qt::LeftButton, Qt::NoModifier, below);
  ASSERT_EQ(messages.size(), 2u);
  for (const ShownMessage& m : messages) {
    EXPECT_EQ(m.text, "Please select a device to configure.");
    EXPECT_EQ(m.caption, "Warning");
    EXPECT_EQ(m.icon, MessageIcon::kExclamation);
    EXPECT_EQ(m.owner, &dialog);
  }
  EXPECT_TRUE(fake.started.empty());
}

TEST_F(WebPageTest, AReachableRecorderOpensInTheBrowser) {
  const std::string key = "Software\\Clients\\StartMenuInternet";
  // The first value names the default browser and the second, found under that name, is its open
  // command. The URL is appended to that command after a space.
  fake.registry[key] = "web.desktop";
  fake.registry[key + "\\web.desktop\\shell\\open\\command"] = "web-browser --new-tab";
  InstallLauncherPlatform(fake.Table());
  CFinderDlg& dialog = StartWith(2);
  ClickRow(dialog, 1);
  Configuration(dialog);
  ASSERT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(fake.started[0].first, "web-browser --new-tab http://192.168.0.21");
  EXPECT_EQ(fake.started[0].second, kSwHide);
  EXPECT_TRUE(fake.sleeps.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(WebPageTest, AnUnreachableRecorderIsReportedAndTheListSearchedAgain) {
  fake.reachable = 0;
  InstallLauncherPlatform(fake.Table());
  CFinderDlg& dialog = StartWith(1);
  ClickRow(dialog, 0);
  ASSERT_EQ(dialog.m_bSelected, 1);
  // Drops the sends of the first search, so those counted below can only come from a new one.
  net.ClearCalls();
  Configuration(dialog);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Device is no longer available.");
  EXPECT_EQ(messages[0].caption, "Warning");
  EXPECT_EQ(messages[0].icon, MessageIcon::kExclamation);
  EXPECT_EQ(net.CallsOf(sim::CallKind::kSendTo).size(), 2u) << "a new search";
  EXPECT_EQ(dialog.m_bSelected, 0);
  EXPECT_EQ(dialog.m_list->GetSelectedRow(), -1);
  EXPECT_TRUE(fake.started.empty());
}

TEST_F(WebPageTest, ASelectedRowScrolledOutOfViewIsStillFound) {
  CFinderDlg& dialog = StartWith(12);
  ClickRow(dialog, 0);
  dialog.m_list->verticalScrollBar()->setValue(dialog.m_list->verticalScrollBar()->maximum());
  ASSERT_GT(dialog.m_list->GetTopIndex(), 0) << "the selected row is above the view";
  Configuration(dialog);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(fake.started.size(), 1u);
  // The fake registry is empty here, so the browser command is empty too and only the separating
  // space precedes the URL.
  EXPECT_EQ(fake.started[0].first, " http://192.168.0.20");
}

TEST_F(WebPageTest, DoubleClickOpensExplorerAtOnceEvenWhenConfigurationIsDisabled) {
  CFinderDlg& dialog = StartWith(1);
  ClickRow(dialog, 0);
  dialog.m_btnConfiguration->setEnabled(false);
  // Had the double-click tested the recorder first, as Configuration does, this would bring up the
  // "no longer available" message. It goes straight to explorer, without the registry's browser
  // and in a normal window, not a hidden one.
  fake.reachable = 0;
  InstallLauncherPlatform(fake.Table());
  QTest::mouseDClick(dialog.m_list->viewport(), Qt::LeftButton, Qt::NoModifier,
                     dialog.m_list->RowRect(0).center());
  ASSERT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(fake.started[0].first, "explorer http://192.168.0.20");
  EXPECT_EQ(fake.started[0].second, kSwShowNormal);
  EXPECT_TRUE(fake.sleeps.empty()) << "no reachability test";
  EXPECT_TRUE(messages.empty());
}

}  // namespace
