// Apply as a user meets it: the checks and their messages, the login dialog,
// and the two ways of changing a recorder's address.
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/login_dlg.h"
#include "res/dialog_templates.h"
#include "tests/widget/widget_fixture.h"

namespace {

// Drives the main window through real clicks and key presses against a simulated recorder. A
// typical test calls StartWithRecorder, changes the pane, registers what to do with the login
// dialog, and then calls Apply; the results are read from the shown messages, the recorder's
// settings, g_targetSettings and the recorded socket calls. WhenLoginOpens has to come before
// Apply, because the click does not return while a modal dialog is open.
class ApplyTest : public WindowFixture {
 protected:
  // One recorder at 192.168.0.20 behind the host's 192.168.0.10, clicked.
  CFinderDlg& StartWithRecorder(const std::string& password = "") {
    const int link = Link();
    net.AddLocalAddress("192.168.0.10", link);
    recorder = &AddRecorder("Hall", "192.168.0.20", "255.255.255.0", link);
    // An empty password lets the first login pass; any test that needs the login dialog from a
    // recorder that answers gives one here.
    recorder->settings().password = password;
    CFinderDlg& dialog = Start();
    ClickRow(dialog, 0);
    // Tests compare the whole message list, so whatever starting and clicking may have shown must
    // not be in it.
    messages.clear();
    return dialog;
  }

  static void Type(CIPAddressCtrl* control, const char* text) {
    // Missing parts clear their field instead of leaving the old text: "192.168.7" fills three
    // fields and blanks the fourth, and an empty text blanks all four.
    const QStringList parts = QString(text).split('.');
    for (int n = 0; n < 4; ++n) control->field(n)->setText(n < parts.size() ? parts[n] : "");
  }

  void Apply(CFinderDlg& dialog) {
    QTest::mouseClick(dialog.GetDlgItem(res::kIdApply), Qt::LeftButton);
  }

  // Runs action on the next modal dialog once it is open; counts them.
  void WhenLoginOpens(std::function<void(CLoginDlg*)> action) {
    // The timer is served by the dialog's own event loop, which is how the action gets to run
    // while Apply is still waiting for the dialog to close.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [this, timer, action] {
      auto* login = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
      if (!login) return;
      // Stopped before the action runs, since the action may process events and a further tick
      // would start it a second time on the same dialog.
      timer->stop();
      // The timer is still delivering its signal here, so it is deleted later from the event loop
      // and not on the spot.
      timer->deleteLater();
      ++loginDialogs;
      action(login);
    });
    timer->start();
  }

  static QLineEdit* Edit(CLoginDlg* login, int id) {
    return qobject_cast<QLineEdit*>(login->GetDlgItem(id));
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const ShownMessage& m : messages) out.push_back(m.text.toStdString());
    return out;
  }

  sim::Recorder* recorder = nullptr;
  int loginDialogs = 0;
};

TEST_F(ApplyTest, NothingIsAppliedBeforeARecorderIsPicked) {
  // Set up by hand because StartWithRecorder already clicks the row, which is the very step this
  // test has to leave out.
  const int link = Link();
  net.AddLocalAddress("192.168.0.10", link);
  AddRecorder("Hall", "192.168.0.20", "255.255.255.0", link);
  CFinderDlg& dialog = Start();
  Apply(dialog);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Please select a device in the above section.");
  EXPECT_EQ(messages[0].caption, "Error");
  EXPECT_EQ(messages[0].icon, MessageIcon::kStop);
  EXPECT_EQ(messages[0].owner, &dialog);

  // A click below the rows counts as a click, but no DHCP choice is made yet:
  // Apply then does nothing visible and sends nothing.
  ClickRow(dialog, -1);
  net.ClearCalls();
  messages.clear();
  Apply(dialog);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(net.CallsOf(sim::CallKind::kSendTo).empty());

  // After a refresh a new click is needed again.
  ClickRow(dialog, 0);
  QTest::mouseClick(dialog.GetDlgItem(res::kIdRefresh), Qt::LeftButton);
  Apply(dialog);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Please select a device in the above section."});
}

TEST_F(ApplyTest, StaticValuesAreCheckedInOrderWithTheirMessagesAndFocus) {
  CFinderDlg& dialog = StartWithRecorder();
  struct Case {
    const char* ip;
    const char* netmask;
    const char* gateway;
    const char* message;  // nullptr: all pass (a login follows)
    const char* caption;
    MessageIcon icon;
    int focusControl;  // 0 ip, 1 netmask, 2 gateway, -1 none
    // Counted from zero, while the messages count from one: a complaint about the 4th digit goes
    // with field 3.
    int focusField;
  };
  const auto info = MessageIcon::kInformation, warn = MessageIcon::kExclamation;
  const Case cases[] = {
      {"", "", "", "Please input IP address!", "Warning", warn, -1, 0},
      {"10.0.0.5", "", "", "Please input net mask address!", "Warning", warn, -1, 0},
      {"10.0.0.5", "255.0.0.0", "", "Please input gateway address!", "Warning", warn, -1, 0},
      {"127.0.0.1", "255.0.0.0", "127.0.0.9", "IP address input error. Please try again.",
       "Warning", warn, -1, 0},
      {"10.255.1.1", "255.0.0.0", "10.0.0.1",
       "Invalid IP address in 2nd digit. It should be 0-254.", "Error", info, 0, 1},
      {"0.1.2.3", "255.0.0.0", "10.0.0.1",
       "Invalid IP address in 1st digit. It should be 1-254.", "Error", info, 0, 0},
      {"192.168.0.0", "255.0.0.0", "10.0.0.1",
       "Invalid IP address in 4th digit. It should be 1-254.", "Error", info, 0, 3},
      {"192.168.0.255", "255.0.0.0", "10.0.0.1",
       "Invalid IP address in 4th digit. It should be 1-254.", "Error", info, 0, 3},
      {"192.168.7", "255.0.0.0", "10.0.0.1",  // three fields filled: the fourth reads 0
       "Invalid IP address in 4th digit. It should be 1-254.", "Error", info, 0, 3},
      {"192.168.0.30", "255.255.255.255", "10.0.0.1",
       "Invalid subnet mask address in 4th digit. It should be 0-254.", "Error", info, 1, 3},
      {"192.168.0.30", "0.255.255.0", "10.0.0.1",
       "Invalid subnet mask address in 1st digit. It should be 1-255.", "Error", info, 1, 0},
      {"192.168.0.30", "255.255.255.0", "0.0.0.0",
       "Invalid gateway IP address in 1st digit. It should be 1-255.", "Error", info, 2, 0},
      {"192.168.0.30", "255.255.255.0", "192.168.0.255",
       "Invalid gateway IP address in 4th digit. It should be 1-254.", "Error", info, 2, 3},
      {"127.0.0.2", "255.0.255.0", "127.0.0.1", nullptr, "", info, -1, 0},
  };
  CIPAddressCtrl* controls[3] = {dialog.m_ipAddress, dialog.m_ipNetmask, dialog.m_ipGateway};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + " " + c.netmask + " " + c.gateway);
    // The click comes before the typing because it fills the pane from the recorder and would
    // overwrite the case's values.
    ClickRow(dialog, 0);
    Type(dialog.m_ipAddress, c.ip);
    Type(dialog.m_ipNetmask, c.netmask);
    Type(dialog.m_ipGateway, c.gateway);
    recorder->misbehaviour().silent = true;  // whatever passes gets no answer
    messages.clear();
    net.ClearCalls();
    // Registered only for the row that passes; a refused row opens no login dialog, so its action
    // would stay waiting and could act on a later one.
    if (!c.message) WhenLoginOpens([](CLoginDlg* login) { login->reject(); });
    Apply(dialog);
    if (!c.message) {
      // Passed every rule: the login was tried (twice, no dialog answer).
      EXPECT_EQ(Texts(), std::vector<std::string>{"Wrong administrator password input!"});
      // One login is tried before the dialog and one after it. With no answer to either, no change
      // request follows.
      EXPECT_EQ(net.CallsOf(sim::CallKind::kSendTo).size(), 2u);
      EXPECT_STREQ(g_targetSettings.newNetmask, "255.0.255.0");
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.toStdString(), c.message);
    EXPECT_EQ(messages[0].caption.toStdString(), c.caption);
    EXPECT_EQ(messages[0].icon, c.icon);
    EXPECT_TRUE(net.CallsOf(sim::CallKind::kSendTo).empty()) << "nothing is sent";
    // For -1 the focus is not checked at all, so those rows say nothing about where it ends up.
    if (c.focusControl >= 0) {
      EXPECT_EQ(dialog.focusWidget(), controls[c.focusControl]->field(c.focusField));
    }
  }
  recorder->misbehaviour().silent = false;
}

TEST_F(ApplyTest, EachValueIsStoredAsSoonAsItPasses) {
  CFinderDlg& dialog = StartWithRecorder();
  // Cleared first so that text from an earlier step cannot pass for a value stored by this Apply.
  std::memset(g_targetSettings.newAddress, 0, 16);
  std::memset(g_targetSettings.newNetmask, 0, 16);
  Type(dialog.m_ipAddress, "192.168.0.44");
  // The address has passed and is stored by the time this mask is looked at. Its 4th field may be
  // at most 254, so 255 stops Apply there and the stored mask stays empty.
  Type(dialog.m_ipNetmask, "255.255.255.255");
  Type(dialog.m_ipGateway, "192.168.0.1");
  Apply(dialog);
  EXPECT_STREQ(g_targetSettings.newAddress, "192.168.0.44");
  EXPECT_STREQ(g_targetSettings.newNetmask, "");
}

TEST_F(ApplyTest, ARefusedLoginAsksOnceForCredentialsAndTriesWithThem) {
  CFinderDlg& dialog = StartWithRecorder("secret");
  Type(dialog.m_ipAddress, "192.168.0.60");
  WhenLoginOpens([](CLoginDlg* login) {
    EXPECT_EQ(Edit(login, res::kIdUserName)->text(), "");
    EXPECT_EQ(Edit(login, res::kIdPassword)->echoMode(), QLineEdit::Password);
    // The focus starts on OK and not in an edit, so the typing below goes to each edit directly.
    EXPECT_EQ(login->focusWidget(), login->GetDlgItem(res::kIdOk));
    EXPECT_EQ(login->windowTitle(), "Login");
    QTest::keyClicks(Edit(login, res::kIdUserName), "admin");
    QTest::keyClicks(Edit(login, res::kIdPassword), "secret");
    QTest::keyClick(Edit(login, res::kIdPassword), Qt::Key_Return);  // Enter presses OK
  });
  Apply(dialog);
  EXPECT_EQ(loginDialogs, 1);
  // A static change that succeeds shows no box, unlike the switch to DHCP; the user sees it only
  // in the rebuilt list and the cleared pane.
  EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text.toStdString());
  EXPECT_STREQ(g_targetSettings.userName, "admin");
  EXPECT_STREQ(g_targetSettings.password, "secret");
  // The change went through and the list shows the recorder where it is now.
  EXPECT_EQ(recorder->settings().address, "192.168.0.60");
  ASSERT_EQ(dialog.m_list->GetItemCount(), 1);
  EXPECT_EQ(dialog.m_list->GetItemText(0, 1), "192.168.0.60");
  EXPECT_TRUE(dialog.m_ipAddress->IsBlank());
  EXPECT_EQ(dialog.m_bSelected, 1) << "the static path leaves the selection flag set";
  EXPECT_STREQ(g_targetSettings.targetAddress, "192.168.0.60");
}

TEST_F(ApplyTest, CancelledLoginTriesTheDefaultsAgainThenFails) {
  CFinderDlg& dialog = StartWithRecorder("secret");
  dialog.m_cbDhcp->setCurrentIndex(1);  // "Enable"
  WhenLoginOpens([](CLoginDlg* login) {
    QTest::keyClicks(Edit(login, res::kIdUserName), "someone");
    // Escape is pressed after some text was typed, so the check on the user name below can tell
    // discarded input from stored input.
    QTest::keyClick(Edit(login, res::kIdUserName), Qt::Key_Escape);
  });
  net.ClearCalls();
  Apply(dialog);
  EXPECT_EQ(loginDialogs, 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Wrong administrator password input!");
  EXPECT_EQ(messages[0].caption, "Error");
  EXPECT_EQ(messages[0].icon, MessageIcon::kStop);
  EXPECT_STREQ(g_targetSettings.userName, "admin") << "Cancel stores nothing";
  // The second login goes out even after Cancel, with the same stored values as the first. The
  // DHCP request would be a third send, and it is made only once a login has passed.
  EXPECT_EQ(net.CallsOf(sim::CallKind::kSendTo).size(), 2u) << "two logins, no change";
  EXPECT_EQ(dialog.m_list->GetItemCount(), 1);
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.20") << "the pane stays as it was";

  // The next Apply opens a fresh dialog with empty edits.
  WhenLoginOpens([](CLoginDlg* login) {
    EXPECT_EQ(Edit(login, res::kIdUserName)->text(), "");
    login->reject();
  });
  Apply(dialog);
  EXPECT_EQ(loginDialogs, 2);
}

TEST_F(ApplyTest, LoginDialogLimitsTheUserNameTypedOrPastedAndStoresBothOnOk) {
  CFinderDlg& dialog = StartWithRecorder("secret");
  dialog.m_cbDhcp->setCurrentIndex(1);
  WhenLoginOpens([](CLoginDlg* login) {
    QLineEdit* user = Edit(login, res::kIdUserName);
    // The limit is 16 characters: of the 18 letters typed, q and r are ignored, and of the 19
    // pasted below only A to P stay.
    QTest::keyClicks(user, "abcdefghijklmnopqr");  // 18 typed
    EXPECT_EQ(user->text(), "abcdefghijklmnop");
    user->clear();
    QApplication::clipboard()->setText("ABCDEFGHIJKLMNOPQRS");
    user->paste();
    EXPECT_EQ(user->text(), "ABCDEFGHIJKLMNOP");
    QTest::mouseClick(login->GetDlgItem(res::kIdOk), Qt::LeftButton);
  });
  Apply(dialog);
  EXPECT_STREQ(g_targetSettings.userName, "ABCDEFGHIJKLMNOP");
  // The empty text replaces the stored password and no default is put in its place, so the second
  // login fails against "secret".
  EXPECT_STREQ(g_targetSettings.password, "") << "OK with an empty password stores it empty";
  EXPECT_EQ(Texts(), std::vector<std::string>{"Wrong administrator password input!"});
}

TEST_F(ApplyTest, APasswordTooLongForALoginIsRefusedNotCut) {
  CFinderDlg& dialog = StartWithRecorder("secret");
  dialog.m_cbDhcp->setCurrentIndex(1);
  WhenLoginOpens([this](CLoginDlg* login) {
    // Text set from code does not go through the key handling that typing does, and one character
    // over the limit is the shortest password that must be refused.
    Edit(login, res::kIdPassword)->setText(QString(kPasswordMax + 1, 'p'));
    QTest::mouseClick(login->GetDlgItem(res::kIdOk), Qt::LeftButton);
    // The refusal must not end the dialog, as the same action goes on to enter a valid pair in it
    // and presses OK again.
    EXPECT_TRUE(login->isVisible()) << "the dialog stays open";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.indexOf("4050"), -1);
    EXPECT_EQ(messages[0].owner, login);
    Edit(login, res::kIdUserName)->setText("admin");
    Edit(login, res::kIdPassword)->setText("secret");
    QTest::mouseClick(login->GetDlgItem(res::kIdOk), Qt::LeftButton);
  });
  Apply(dialog);
  // The first text was checked inside the action and only fills its place here; the comparison
  // demands that exactly one more message follows, the confirmation.
  EXPECT_EQ(Texts(), std::vector<std::string>({std::string(messages[0].text.toStdString()),
                                               "DHCP client enabled."}));
}

TEST_F(ApplyTest, ConfirmedDhcpSwitchTellsTheUserAndRefreshes) {
  CFinderDlg& dialog = StartWithRecorder();
  dialog.m_cbDhcp->setCurrentIndex(1);
  // Disabled by hand so that the checks further down prove that the confirmed switch enables both
  // controls again.
  dialog.m_ipAddress->setEnabled(false);
  dialog.m_ipNetmask->setEnabled(false);
  Apply(dialog);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "DHCP client enabled.");
  EXPECT_EQ(messages[0].caption, "Confirm");
  EXPECT_EQ(messages[0].icon, MessageIcon::kInformation);
  // Unlike the static path, which leaves the flag at 1, a confirmed DHCP switch clears it, and
  // that is why the last Apply of this test is turned away.
  EXPECT_EQ(dialog.m_bSelected, 0);
  EXPECT_TRUE(dialog.m_ipAddress->isEnabled());
  EXPECT_TRUE(dialog.m_ipNetmask->isEnabled());
  EXPECT_TRUE(dialog.m_ipAddress->IsBlank());
  EXPECT_EQ(dialog.m_cbDhcp->currentText(), "Enable");
  ASSERT_EQ(dialog.m_list->GetItemCount(), 1);
  // The recorder has moved to this address by taking up DHCP, so the row can only come from a
  // search made after the change.
  EXPECT_EQ(dialog.m_list->GetItemText(0, 1), "192.168.0.200");
  // The next Apply wants a new click.
  messages.clear();
  Apply(dialog);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Please select a device in the above section."});
}

TEST_F(ApplyTest, UnconfirmedChanges) {
  CFinderDlg& dialog = StartWithRecorder();
  // DHCP not confirmed: a message, and the list and pane stay as they were.
  recorder->misbehaviour().loginWindowMs = 0;  // logins pass, changes are never answered
  dialog.m_cbDhcp->setCurrentIndex(1);
  net.ClearCalls();
  Apply(dialog);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Set to dhcp client fail."});
  EXPECT_EQ(messages[0].caption, "Error");
  EXPECT_EQ(messages[0].icon, MessageIcon::kStop);
  EXPECT_EQ(Address(dialog.m_ipAddress), "192.168.0.20");
  // The selection survives the failure, so the static attempt below can go straight to Apply
  // without a new click.
  EXPECT_EQ(dialog.m_bSelected, 1);
  EXPECT_TRUE(net.CallsOf(sim::CallKind::kSleep).size() >= 100u) << "the full wait ran";

  // Static not confirmed: no message, the pane cleared and the list rebuilt.
  dialog.m_cbDhcp->setCurrentIndex(0);
  Type(dialog.m_ipAddress, "192.168.0.61");
  Type(dialog.m_ipNetmask, "255.255.255.0");
  Type(dialog.m_ipGateway, "192.168.0.1");
  messages.clear();
  net.ClearCalls();
  Apply(dialog);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(dialog.m_ipAddress->IsBlank());
  EXPECT_EQ(dialog.m_list->GetItemCount(), 1);
  EXPECT_EQ(dialog.m_list->GetItemText(0, 1), "192.168.0.20");
  EXPECT_EQ(dialog.m_bSelected, 1);
  // A single login is enough here because the recorder has no password, and the search sends two
  // requests for the one local address, which makes four in all.
  EXPECT_EQ(net.CallsOf(sim::CallKind::kSendTo).size(), 1u + 1u + 2u)
      << "login, change, and the search's two requests";
}

}  // namespace
