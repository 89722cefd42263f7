#include "app/finder_app.h"

#include <QCoreApplication>

#include "app/finder_dlg.h"
#include "app/message_box.h"
#include "protocol/protocol.h"
#include "res/strings.h"

CFinderApp::CFinderApp() = default;
CFinderApp::~CFinderApp() = default;

bool CFinderApp::StartUp() {
  socketsFailed_ = false;
  if (Layer().startup(1, 1) != 0) {
    socketsFailed_ = true;
    // Captioned with the application's title: the executable's name.
    ShowMessage(nullptr, QString::fromLatin1(res::LoadString(res::kIdsSocketsInitFailed)),
                QCoreApplication::applicationName(), MessageIcon::kExclamation);
    return false;
  }
  OpenNetworkSession();
  mainDialog_ = std::make_unique<CFinderDlg>(nullptr);
  m_pMainWnd = mainDialog_.get();
  return true;
}

bool CFinderApp::InitInstance() {
  // The colours are set before the dialog's window exists; here they are
  // taken when its controls are made, so they are set first of all.
  SetDialogBkColor(QColor(0, 98, 147), QColor(255, 255, 255));
  if (!StartUp()) return false;
  m_pMainWnd->DoModal();
  return false;
}

CFinderDlg* CFinderApp::StartModeless() {
  SetDialogBkColor(QColor(0, 98, 147), QColor(255, 255, 255));
  if (!StartUp()) return nullptr;
  m_pMainWnd->CreateModeless();
  return m_pMainWnd;
}
