// The dialog templates as data: identifiers, kinds, texts, rectangles in
// dialog units and styles.  The dialogs are built from these at run time, so
// the window looks the way the template says and a test can hold it to that.
#pragma once

namespace res {

enum class ControlKind {
  kPushButton,
  kDefaultPushButton,
  kListView,
  kGroupBox,
  kLabel,
  kIpAddress,
  kComboBox,
  kEdit,
};

// Styles that matter to how a control is built.
enum ControlStyle : unsigned {
  kTabStop = 1u << 0,
  kGroup = 1u << 1,
  kBorder = 1u << 2,
  kReportView = 1u << 3,      // list view: LVS_REPORT
  kSingleSelection = 1u << 4, // list view: LVS_SINGLESEL
  kShowSelectionAlways = 1u << 5,  // list view: LVS_SHOWSELALWAYS
  kDropDown = 1u << 6,        // combo box: CBS_DROPDOWN, an edit field and a list
  kSorted = 1u << 7,          // combo box: CBS_SORT
  kAutoHScroll = 1u << 8,     // edit: ES_AUTOHSCROLL
  kPassword = 1u << 9,        // edit: ES_PASSWORD
  kLeftAligned = 1u << 10,    // static text: SS_LEFT
};

constexpr int kNoId = -1;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, width, height;  // dialog units
  unsigned styles;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int x, y, width, height;  // dialog units; the size is the client area's
  const char* fontName;
  int fontPoints;
  bool minimizeBox;
  bool applicationWindow;  // has a taskbar button of its own
  const ControlTemplate* controls;
  int controlCount;
  // Initialisation data: strings added to one combo box when the dialog is made.
  int comboInitId;
  const char* const* comboInitItems;
  int comboInitCount;
};

constexpr int kMainDialogId = 102;
constexpr int kLoginDialogId = 130;

// Control identifiers of the main dialog.
constexpr int kIdConfiguration = 1004;
constexpr int kIdRefresh = 1005;
constexpr int kIdList = 1003;
constexpr int kIdIpAddress = 1006;
constexpr int kIdNetmask = 1007;
constexpr int kIdGateway = 1008;
constexpr int kIdDhcp = 1009;
constexpr int kIdApply = 1010;
constexpr int kIdModel = 1017;
constexpr int kIdMac = 1018;
constexpr int kIdHwVersion = 1019;
constexpr int kIdFwVersion = 1020;

// Control identifiers of the login dialog.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdUserName = 1013;
constexpr int kIdPassword = 1015;

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& LoginDialogTemplate();
// The template of a control, or nullptr.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

}  // namespace res
