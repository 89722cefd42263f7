// The main window: the recorder list, the detail pane of the recorder last
// clicked, and the buttons that act on it.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <cstdint>

#include "app/controls/ip_address_ctrl.h"
#include "app/controls/list_ctrl.h"
#include "app/template_dialog.h"
#include "launcher/reachability.h"

using CButton = QPushButton;
using CComboBox = QComboBox;

class CFinderDlg : public CDialog {
  Q_OBJECT

 public:
  explicit CFinderDlg(QWidget* parent = nullptr);
  ~CFinderDlg() override;

  // Dotted text to a 32-bit address in network byte order (first octet in the
  // lowest-addressed byte), the way the classic address reader takes it;
  // 1 on success, 0 (and the cell untouched) otherwise.
  static int ParseDottedAddress(const char* text, uint32_t* address);
  // Where the icon is drawn in a minimised window's client area.
  static QPoint MinimizedIconPosition(const QRect& client, const QSize& icon);

  QIcon OnQueryDragIcon() const { return m_hIcon; }

  // Handlers, as the message map binds them.
  void OnApply();
  void OnRefresh();
  void OnClickList(int* result);
  void OnConfiguration();
  void OnDblclkList(int* result);
  void OnSelchangeDhcp();
  void ClearDetails();
  // Tests the octets of an address field against its kind's ranges; shows
  // the first refusal and moves the focus to its field.  Nonzero when all pass.
  int ValidateAddressField(int kind, int first, int second, int third, int fourth);
  // Up to three looks at the check within about two seconds; on failure the
  // user is told, the list searched again and the selection flag cleared.
  int WaitForReachability(const ReachabilityCheck& check);

  int m_bSelected = 0;
  CButton* m_btnConfiguration = nullptr;
  CComboBox* m_cbDhcp = nullptr;
  CListCtrl* m_list = nullptr;
  CIPAddressCtrl* m_ipGateway = nullptr;
  CIPAddressCtrl* m_ipNetmask = nullptr;
  CIPAddressCtrl* m_ipAddress = nullptr;
  CListCtrl* m_pListWnd = nullptr;
  QIcon m_hIcon;

 protected:
  void DoDataExchange() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void FillList();
  void BindMessageMap();
  // Default credentials, then once more with what the login dialog leaves.
  bool LogIn(class CLoginDlg& loginDlg);
  // The list rebuilt from a new search, as after a change.
  void SearchAndFill();
  // The selected row's IP text; empty (with the user told) when none is.
  QByteArray SelectedAddress();
};
