// The fixture of the window tests: a simulated network on the virtual clock,
// messages captured instead of shown, and the main dialog started as the
// application starts it.  Each test must leave no window behind.  Focus is
// asked of the window itself (QWidget::focusWidget): offscreen, a window may
// not be the active one yet when a test looks.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

#include "app/finder_app.h"
#include "app/finder_dlg.h"
#include "app/message_box.h"
#include "protocol/protocol.h"
#include "sim/sim_network.h"

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    net.Install();
    ClearDevices();
    std::memset(&g_targetSettings, 0, sizeof g_targetSettings);
    SetMessageHook([this](const ShownMessage& m) { messages.push_back(m); });
  }

  void TearDown() override {
    app.reset();
    SetMessageHook(nullptr);
    ClearDevices();
    InstallSocketLayer(nullptr);
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(w->isVisible()) << "a window was left open: "
                                   << w->windowTitle().toStdString();
    }
  }

  int Link() { return net.AddLink(); }

  sim::Recorder& AddRecorder(const std::string& name, const std::string& address,
                             const std::string& netmask, int link, bool dhcp = false) {
    sim::RecorderSettings s;
    s.name = name;
    s.address = address;
    s.netmask = netmask;
    s.gateway = "192.168.0.1";
    s.dhcp = dhcp;
    s.model = "Model-" + name;
    s.mac = "MAC-" + name;
    s.hwVersion = "HW-" + name;
    s.fwVersion = "FW-" + name;
    return net.AddRecorder(s, link);
  }

  // Starts the application and its main dialog; the first search runs.
  CFinderDlg& Start() {
    app = std::make_unique<CFinderApp>();
    CFinderDlg* dialog = app->StartModeless();
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    return *dialog;
  }

  // A left click on a row of the list, or below the rows when row is -1.
  void ClickRow(CFinderDlg& dialog, int row) {
    QPoint at;
    if (row >= 0) {
      at = dialog.m_list->RowRect(row).center();
    } else {
      at = QPoint(5, dialog.m_list->viewport()->height() - 3);
    }
    QTest::mouseClick(dialog.m_list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  static std::string Address(CIPAddressCtrl* control) {
    if (control->IsBlank()) return "blank";
    uint8_t a, b, c, d;
    control->GetAddress(a, b, c, d);
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
           std::to_string(d);
  }

  static std::string Label(CFinderDlg& dialog, int id) {
    return dialog.GetDlgItemText(id).toStdString();
  }

  sim::SimNetwork net;
  std::unique_ptr<CFinderApp> app;
  std::vector<ShownMessage> messages;
};
