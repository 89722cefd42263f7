/*
 * Runs the main window: it searches for devices, lists them, shows the chosen one's settings, and
 * sends new ones or opens the device in a browser. Searches fill g_deviceList, FillList copies it
 * into rows, and a click writes the chosen address into g_targetSettings, where Apply adds
 * credentials and new addresses. Protocol calls take no arguments for these values, so the fields
 * must be stored before the call. Each such call runs inside WaitForProtocol. m_bSelected tells
 * whether a click has chosen a target since the last refresh.
 */
#include "app/finder_dlg.h"

#include <QPainter>
#include <QPixmap>
#include <cstdio>
#include <cstring>

#include "app/apply/address_rules.h"
#include "app/apply/default_credentials.h"
#include "app/apply/target_values.h"
#include "app/login_dlg.h"
#include "app/message_box.h"
#include "app/protocol_wait.h"
#include "launcher/browser_launch.h"
#include "launcher/reachability.h"
#include "protocol/protocol.h"
#include "res/icon_128.xpm"

namespace {

// The address control takes its value with the first octet as the most
// significant byte; text it cannot read shows as 255.255.255.255, as
// inet_addr's failure value does.
uint32_t AddressForControl(const QString& text) {
  uint8_t octets[4];
  const QByteArray bytes = ToBytes(text);
  if (!ParseInetAddress(bytes.constData(), octets)) return 0xFFFFFFFFu;
  return (uint32_t{octets[0]} << 24) | (uint32_t{octets[1]} << 16) |
         (uint32_t{octets[2]} << 8) | octets[3];
}

// The four octets of an address field, leftmost first; an empty field reads 0.
void ReadOctets(const CIPAddressCtrl* control, int octets[4]) {
  // The control delivers bytes, the address rules compare ints.
  uint8_t bytes[4];
  control->GetAddress(bytes[0], bytes[1], bytes[2], bytes[3]);
  for (int k = 0; k < 4; ++k) octets[k] = bytes[k];
}

}  // namespace

CFinderDlg::CFinderDlg(QWidget* parent)
    : CDialog(res::MainDialogTemplate(), parent),
      m_hIcon(QPixmap(kIcon128Xpm)) {}

CFinderDlg::~CFinderDlg() = default;

// A qobject_cast gives null when the control is of another class than the member, so a change of
// control type in the template has to be followed here.
void CFinderDlg::DoDataExchange() {
  m_btnConfiguration = qobject_cast<CButton*>(GetDlgItem(res::kIdConfiguration));
  m_cbDhcp = qobject_cast<CComboBox*>(GetDlgItem(res::kIdDhcp));
  m_list = qobject_cast<CListCtrl*>(GetDlgItem(res::kIdList));
  m_ipGateway = qobject_cast<CIPAddressCtrl*>(GetDlgItem(res::kIdGateway));
  m_ipNetmask = qobject_cast<CIPAddressCtrl*>(GetDlgItem(res::kIdNetmask));
  m_ipAddress = qobject_cast<CIPAddressCtrl*>(GetDlgItem(res::kIdIpAddress));
}

// Connects through m_list, m_btnConfiguration and m_cbDhcp, so DoDataExchange must have filled
// them first.
void CFinderDlg::BindMessageMap() {
  connect(qobject_cast<CButton*>(GetDlgItem(res::kIdApply)), &QPushButton::clicked, this,
          [this] { OnApply(); });
  connect(qobject_cast<CButton*>(GetDlgItem(res::kIdRefresh)), &QPushButton::clicked, this,
          [this] { OnRefresh(); });
  connect(m_list, &CListCtrl::clicked, this, [this] {
    int result = 0;
    OnClickList(&result);
  });
  connect(m_btnConfiguration, &QPushButton::clicked, this, [this] { OnConfiguration(); });
  connect(m_list, &CListCtrl::doubleClicked, this, [this] {
    int result = 0;
    OnDblclkList(&result);
  });
  // Only the user's choice: a selection made by the program does not come here.
  connect(m_cbDhcp, &QComboBox::activated, this, [this] { OnSelchangeDhcp(); });
}

bool CFinderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  setWindowIcon(m_hIcon);
  m_pListWnd = qobject_cast<CListCtrl*>(GetDlgItem(res::kIdList));
  m_pListWnd->SetExtendedStyle(LVS_EX_FULLROWSELECT);
  m_pListWnd->InsertColumn(0, "Name", 94);
  m_pListWnd->InsertColumn(1, "IP", 80);
  m_pListWnd->InsertColumn(2, "Netmask", 80);
  m_pListWnd->InsertColumn(3, "Gateway", 80);
  BindMessageMap();
  // The first search runs before the window is first shown.
  OnRefresh();
  m_bSelected = 0;
  return true;
}

void CFinderDlg::OnOK() {
  // Enter outside a push button must not close the finder.
}

// The rows go before the search and come back from g_deviceList after it. g_targetSettings keeps
// the last target address, and it is m_bSelected = 0 that stops Apply from using it until the next
// click.
void CFinderDlg::OnRefresh() {
  m_pListWnd->DeleteAllItems();
  ClearDetails();
  WaitForProtocol([] { SearchDevices(wire::kFirstClass, wire::kSecondClass); });
  FillList();
  m_bSelected = 0;
}

// Expects an empty list, as row n is meant to be the n-th node. The rows carry only text and no
// link to their node, so OnClickList finds the node again by the address in column 1; the column
// order here has to match the indices used there.
void CFinderDlg::FillList() {
  int n = 0;
  for (const DeviceNode* node = g_deviceList.head; node; node = node->next) {
    m_pListWnd->InsertItem(n);
    m_pListWnd->SetItemText(n, 0, FromBytes(node->name));
    m_pListWnd->SetItemText(n, 1, FromBytes(node->address));
    m_pListWnd->SetItemText(n, 2, FromBytes(node->netmask));
    m_pListWnd->SetItemText(n, 3, FromBytes(node->gateway));
    ++n;
  }
}

// Blanks the texts only. The DHCP choice, the enabled state of the fields and m_bSelected are left
// to the caller.
void CFinderDlg::ClearDetails() {
  m_ipAddress->ClearAddress();
  m_ipNetmask->ClearAddress();
  m_ipGateway->ClearAddress();
  SetDlgItemText(res::kIdModel, "Model :");
  SetDlgItemText(res::kIdMac, "MAC :");
  SetDlgItemText(res::kIdHwVersion, "HW Version :");
  SetDlgItemText(res::kIdFwVersion, "FW Version :");
}

void CFinderDlg::OnClickList(int* result) {
  const int top = m_pListWnd->GetTopIndex();
  *result = 0;
  m_bSelected = 1;
  m_pListWnd->setFocus(Qt::MouseFocusReason);

  for (int row = top; row < m_pListWnd->GetItemCount(); ++row) {
    if (!(m_pListWnd->GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) continue;

    const QByteArray ip = ToBytes(m_pListWnd->GetItemText(row, 1));
    // Clearing first and copying at most size - 1 bytes keeps the field terminated, which strncpy
    // alone would not do for a text that fills it.
    std::memset(g_targetSettings.targetAddress, 0, sizeof g_targetSettings.targetAddress);
    std::strncpy(g_targetSettings.targetAddress, ip.constData(),
                 sizeof g_targetSettings.targetAddress - 1);
    m_ipAddress->SetAddress(AddressForControl(m_pListWnd->GetItemText(row, 1)));

    int ifaceIndex = -1;
    for (const DeviceNode* node = g_deviceList.head; node; node = node->next) {
      // The search does not stop at a match: if two nodes carry the same address, the later one
      // decides the details and the interface.
      if (std::strcmp(node->address, ip.constData()) != 0) continue;
      ifaceIndex = node->ifaceIndex;
      // Setting the index from code does not raise activated(), so OnSelchangeDhcp does not run
      // and the fields are switched here.
      if (node->dhcp[0] == '1') {
        m_cbDhcp->setCurrentIndex(1);
        m_ipAddress->setEnabled(false);
        m_ipGateway->setEnabled(false);
        m_ipNetmask->setEnabled(false);
      } else {
        m_cbDhcp->setCurrentIndex(0);
        m_ipAddress->setEnabled(true);
        m_ipGateway->setEnabled(true);
        m_ipNetmask->setEnabled(true);
      }
      SetDlgItemText(res::kIdModel, "Model : " + FromBytes(node->model));
      SetDlgItemText(res::kIdMac, "MAC : " + FromBytes(node->mac));
      SetDlgItemText(res::kIdHwVersion, "HW Version : " + FromBytes(node->hwVersion));
      SetDlgItemText(res::kIdFwVersion, "FW Version : " + FromBytes(node->fwVersion));
    }

    m_ipNetmask->SetAddress(AddressForControl(m_pListWnd->GetItemText(row, 2)));
    // A row no node carries has no local address to test against; the
    // button then keeps its state.
    const LocalAddressTable& table = g_networkSession.addressTable;
    // ifaceIndex is still -1 when no node matched, and an index from the search is checked against
    // the table before it is used.
    if (ifaceIndex >= 0 && ifaceIndex < table.entryCount) {
      uint8_t a[4], m[4];
      // Both values are read back from the controls, so this has to follow the two SetAddress
      // calls above.
      m_ipAddress->GetAddress(a[0], a[1], a[2], a[3]);
      m_ipNetmask->GetAddress(m[0], m[1], m[2], m[3]);
      uint32_t local = 0;
      ParseDottedAddress(table.entries[ifaceIndex], &local);
      uint8_t l[4];
      std::memcpy(l, &local, 4);  // network order: the first octet first
      bool sameSubnet = true;
      for (int k = 0; k < 4 && sameSubnet; ++k) sameSubnet = (m[k] & a[k]) == (m[k] & l[k]);
      m_btnConfiguration->setEnabled(sameSubnet);
    }
    m_ipGateway->SetAddress(AddressForControl(m_pListWnd->GetItemText(row, 3)));
  }
}

void CFinderDlg::OnSelchangeDhcp() {
  const int selected = m_cbDhcp->currentIndex();
  if (selected < 0) return;
  // Decided by the item's text, not its index, so the wording of the entry is part of the logic;
  // OnApply compares the same word.
  const bool enable = m_cbDhcp->itemText(selected) != "Enable";
  m_ipAddress->setEnabled(enable);
  m_ipGateway->setEnabled(enable);
  m_ipNetmask->setEnabled(enable);
}

// Returns 1 when the octets pass. Otherwise it shows the refusal and, once that is closed, puts
// the focus on the offending octet. kind must be one of the three AddressKind values: for another
// one CheckAddressRange fills in no refusal.
int CFinderDlg::ValidateAddressField(int kind, int first, int second, int third, int fourth) {
  const int octets[4] = {first, second, third, fourth};
  apply::RangeRefusal refusal;
  if (apply::CheckAddressRange(kind, octets, &refusal)) return 1;
  ShowMessage(this, refusal.message, apply::kCaptionError, MessageIcon::kInformation);
  CIPAddressCtrl* control = kind == apply::kIpAddressKind ? m_ipAddress
                            : kind == apply::kNetmaskKind ? m_ipNetmask
                                                          : m_ipGateway;
  control->SetFieldFocus(refusal.field);
  return 0;
}

// Tries the default credentials without asking and opens the login dialog only when they are
// refused. The result is that of the last attempt; there is no third.
bool CFinderDlg::LogIn(CLoginDlg& loginDlg) {
  // Written anew for each login, so what was entered for an earlier Apply is not tried on the next
  // device.
  apply::SetLoginCredentials(apply::DefaultCredentials().userName,
                             apply::DefaultCredentials().password);
  int verdict = 0;
  WaitForProtocol([&] { verdict = LoginToDevice(); });
  if (verdict != 0) return true;
  // DoModal's result is not looked at: the second attempt follows however the dialog was closed.
  loginDlg.DoModal();
  WaitForProtocol([&] { verdict = LoginToDevice(); });
  return verdict != 0;
}

// Unlike OnRefresh, leaves the details and m_bSelected alone; OnApply deals with them itself.
void CFinderDlg::SearchAndFill() {
  m_pListWnd->DeleteAllItems();
  WaitForProtocol([] { SearchDevices(wire::kFirstClass, wire::kSecondClass); });
  FillList();
}

// Two separate paths. With DHCP the address fields are not read: log in, switch DHCP on, search
// again. Otherwise all three addresses are checked and stored, then come the login and the
// sending. Every early return leaves the list and the typed values as they are, so the user can
// correct them and press Apply again.
void CFinderDlg::OnApply() {
  CLoginDlg loginDlg(this);  // a fresh one for every Apply: its edits start empty
  if (m_bSelected == 0) {
    ShowMessage(this, apply::kSelectDevice, apply::kCaptionError, MessageIcon::kStop);
    return;
  }
  const int selected = m_cbDhcp->currentIndex();
  if (selected < 0) return;

  if (m_cbDhcp->itemText(selected) == "Enable") {
    if (!LogIn(loginDlg)) {
      ShowMessage(this, apply::kWrongPassword, apply::kCaptionError, MessageIcon::kStop);
      return;
    }
    int confirmed = 0;
    WaitForProtocol([&] { confirmed = EnableDhcpClient(); });
    if (!confirmed) {
      ShowMessage(this, apply::kDhcpFailed, apply::kCaptionError, MessageIcon::kStop);
      return;
    }
    ShowMessage(this, apply::kDhcpEnabled, apply::kCaptionConfirm, MessageIcon::kInformation);
    ClearDetails();
    // The click had disabled the fields if the device used DHCP already, and ClearDetails does not
    // enable them again.
    m_ipAddress->setEnabled(true);
    m_ipGateway->setEnabled(true);
    m_ipNetmask->setEnabled(true);
    // The device may answer at another address from now on, so the stored target no longer counts
    // as chosen.
    m_bSelected = 0;
    SearchAndFill();
    return;
  }

  if (m_ipAddress->IsBlank()) {
    ShowMessage(this, apply::kInputIpAddress, apply::kCaptionWarning, MessageIcon::kExclamation);
    return;
  }
  if (m_ipNetmask->IsBlank()) {
    ShowMessage(this, apply::kInputNetmask, apply::kCaptionWarning, MessageIcon::kExclamation);
    return;
  }
  if (m_ipGateway->IsBlank()) {
    ShowMessage(this, apply::kInputGateway, apply::kCaptionWarning, MessageIcon::kExclamation);
    return;
  }
  int ip[4], netmask[4], gateway[4];
  ReadOctets(m_ipAddress, ip);
  if (apply::IsRefusedLoopback(ip)) {
    ShowMessage(this, apply::kLoopbackRefused, apply::kCaptionWarning, MessageIcon::kExclamation);
    return;
  }
  // Each value is stored as soon as its own field has passed.
  if (!ValidateAddressField(apply::kIpAddressKind, ip[0], ip[1], ip[2], ip[3])) return;
  // If a later field is refused, this value stays in g_targetSettings. It is not sent then, since
  // SetStaticAddress is reached only after all three have passed, and the next attempt overwrites
  // it.
  apply::StoreDottedOctets(g_targetSettings.newAddress, ip);
  ReadOctets(m_ipNetmask, netmask);
  if (!ValidateAddressField(apply::kNetmaskKind, netmask[0], netmask[1], netmask[2], netmask[3])) {
    return;
  }
  apply::StoreDottedOctets(g_targetSettings.newNetmask, netmask);
  ReadOctets(m_ipGateway, gateway);
  if (!ValidateAddressField(apply::kGatewayKind, gateway[0], gateway[1], gateway[2], gateway[3])) {
    return;
  }
  apply::StoreDottedOctets(g_targetSettings.newGateway, gateway);

  // Comes after the checks, so a mistyped address costs no login.
  if (!LogIn(loginDlg)) {
    ShowMessage(this, apply::kWrongPassword, apply::kCaptionError, MessageIcon::kStop);
    return;
  }
  // Whether or not the recorder confirmed, the list shows how they answer now.
  WaitForProtocol([] { SetStaticAddress(); });
  ClearDetails();
  SearchAndFill();
}

// Returns a copy of the address text, empty when no row is selected; the message has been shown by
// then, so callers just return.
QByteArray CFinderDlg::SelectedAddress() {
  // Every row is looked at, not only those from the topmost visible one: a
  // selected row scrolled out of view is still the user's choice.
  const int row = m_pListWnd->GetSelectedRow();
  if (row < 0) {
    ShowMessage(this, "Please select a device to configure.", apply::kCaptionWarning,
                MessageIcon::kExclamation);
    return {};
  }
  return ToBytes(m_pListWnd->GetItemText(row, 1));
}

// Returns 1 when the device answered. On failure the user is told first and then a new search
// replaces the rows, so row numbers taken before the call no longer hold.
int CFinderDlg::WaitForReachability(const ReachabilityCheck& check) {
  if (AwaitReachability(check)) return 1;
  ShowMessage(this, "Device is no longer available.", apply::kCaptionWarning,
              MessageIcon::kExclamation);
  OnRefresh();
  m_bSelected = 0;
  return 0;
}

// address is held here as a copy, so the pointer passed on stays valid until the browser call,
// whatever happens to the row. The shared pointer likewise keeps the check alive during the wait.
void CFinderDlg::OnConfiguration() {
  const QByteArray address = SelectedAddress();
  if (address.isEmpty()) return;
  const std::shared_ptr<ReachabilityCheck> check = StartReachabilityCheck(address.constData());
  if (!WaitForReachability(*check)) return;
  OpenInBrowser(address.constData());
}

// Opens the address directly, without the reachability check and whatever the state of the
// configuration button.
void CFinderDlg::OnDblclkList(int* result) {
  *result = 0;
  const QByteArray address = SelectedAddress();
  if (address.isEmpty()) return;
  OpenWithExplorer(address.constData());
}

// Copies the octets in network order, the first at the lowest address, whatever the machine's byte
// order. AddressForControl gives a number instead, so the two results are not interchangeable. On
// failure *address is left alone; a null address only tests the text.
int CFinderDlg::ParseDottedAddress(const char* text, uint32_t* address) {
  uint8_t octets[4];
  if (!ParseInetAddress(text, octets)) return 0;
  if (address) std::memcpy(address, octets, 4);
  return 1;
}

// QRect's right and bottom are inclusive, hence the + 1 in the sizes. A client 160 wide and an
// icon of 32 give (160 - 32 + 1) / 2 = 64; a client of 20 gives -11 / 2 = -5, so the icon
// overhangs on both sides.
QPoint CFinderDlg::MinimizedIconPosition(const QRect& client, const QSize& icon) {
  // Signed division that truncates towards zero, as the classic drawing code does.
  const int width = client.right() + 1 - client.left();
  const int height = client.bottom() + 1 - client.top();
  return QPoint((width - icon.width() + 1) / 2, (height - icon.height() + 1) / 2);
}

// Draws the icon itself only while the window is minimised; otherwise the base class paints.
void CFinderDlg::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    CDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), DialogBackgroundColour());
  const QSize iconSize(32, 32);
  painter.drawPixmap(MinimizedIconPosition(rect(), iconSize), m_hIcon.pixmap(iconSize));
}
