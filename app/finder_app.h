// The application object and its start-up.
#pragma once

#include <memory>

class CFinderDlg;

class CFinderApp {
 public:
  CFinderApp();
  ~CFinderApp();

  // Starts the socket layer, opens the network session, sets the dialog
  // colours and runs the main dialog modally; false in every case, so the
  // application ends when the dialog does.
  bool InitInstance();

  // The same start-up up to the main dialog, which is then initialised and
  // shown without a modal loop; nullptr when the socket layer cannot start.
  // For pictures of the window and tests.
  CFinderDlg* StartModeless();

  // Whether the socket layer failed to start in the last start-up.
  bool socketsFailed() const { return socketsFailed_; }
  CFinderDlg* m_pMainWnd = nullptr;

 private:
  bool StartUp();

  std::unique_ptr<CFinderDlg> mainDialog_;
  bool socketsFailed_ = false;
};
