/*
 * Describes the main window and the login dialog as constant tables and hands them out by
 * reference. Each dialog record points at its control array and carries that array's length, so a
 * caller and FindControl walk the same rows. Nothing is allocated or changed at run time, so
 * pointers into the tables stay valid for the whole process.
 */
#include "res/dialog_templates.h"

namespace res {

namespace {

// The frames stack downwards without overlap: the LAN box ends at 92 + 82 = 174 and System Info
// starts at 175, so a taller box means moving every row below it.
const ControlTemplate kMainControls[] = {
    {kIdRefresh, ControlKind::kPushButton, "Refresh", 245, 52, 50, 14, kTabStop},
    {kIdConfiguration, ControlKind::kPushButton, "Configuration", 245, 71, 50, 14, kTabStop},
    {kIdList, ControlKind::kListView, "", 14, 17, 225, 67,
     kReportView | kSingleSelection | kShowSelectionAlways | kBorder | kTabStop},
    {kNoId, ControlKind::kGroupBox, "Network Video Recorder", 7, 4, 294, 88, 0},
    {kNoId, ControlKind::kGroupBox, "LAN", 7, 92, 294, 82, 0},
    {kNoId, ControlKind::kLabel, "I P :", 17, 122, 12, 8, kLeftAligned},
    {kNoId, ControlKind::kLabel, "Netmask :", 16, 140, 32, 8, kLeftAligned},
    {kNoId, ControlKind::kLabel, "Gateway :", 16, 157, 35, 8, kLeftAligned},
    {kIdIpAddress, ControlKind::kIpAddress, "", 68, 120, 100, 13, kTabStop},
    {kIdNetmask, ControlKind::kIpAddress, "", 68, 137, 100, 13, kTabStop},
    {kIdGateway, ControlKind::kIpAddress, "", 68, 155, 100, 13, kTabStop},
    {kNoId, ControlKind::kLabel, "Receive DHCP :", 16, 105, 51, 8, kLeftAligned},
    {kIdDhcp, ControlKind::kComboBox, "", 68, 103, 48, 47, kDropDown | kSorted | kTabStop},
    {kIdApply, ControlKind::kPushButton, "Apply", 245, 155, 50, 14, kTabStop},
    {kNoId, ControlKind::kGroupBox, "System Info", 7, 175, 294, 76, 0},
    {kIdModel, ControlKind::kLabel, "Model :", 17, 187, 186, 8, kLeftAligned},
    {kIdMac, ControlKind::kLabel, "MAC :", 17, 202, 193, 8, kLeftAligned},
    {kIdHwVersion, ControlKind::kLabel, "HW Version :", 17, 218, 189, 8, kLeftAligned},
    {kIdFwVersion, ControlKind::kLabel, "FW Version :", 17, 234, 187, 8, kLeftAligned},
};

// Already in alphabetical order, so the sorted combo box keeps Disable at index 0 and Enable at 1.
const char* const kDhcpItems[] = {"Disable", "Enable"};

// The control count follows its array, but the closing 2 is written by hand and must change with
// kDhcpItems.
const DialogTemplate kMainDialog = {
    kMainDialogId, "Vantrel Quarvex Utility", 0, 0, 308, 255, "Arial", 8,
    /*minimizeBox=*/true, /*applicationWindow=*/true, kMainControls,
    static_cast<int>(sizeof kMainControls / sizeof kMainControls[0]), kIdDhcp, kDhcpItems, 2};

const ControlTemplate kLoginControls[] = {
    {kIdOk, ControlKind::kDefaultPushButton, "OK", 151, 15, 50, 14, kTabStop},
    {kIdCancel, ControlKind::kPushButton, "Cancel", 151, 33, 50, 14, kTabStop},
    {kNoId, ControlKind::kLabel, "User name :", 13, 16, 41, 8, kLeftAligned | kGroup},
    {kNoId, ControlKind::kLabel, "Password :", 13, 39, 38, 8, kLeftAligned | kGroup},
    {kIdUserName, ControlKind::kEdit, "", 58, 13, 81, 13, kBorder | kTabStop | kAutoHScroll},
    {kIdPassword, ControlKind::kEdit, "", 58, 36, 82, 12,
     kBorder | kTabStop | kAutoHScroll | kPassword},
};

const DialogTemplate kLoginDialog = {
    kLoginDialogId, "Login", 0, 0, 219, 66, "Arial", 8,
    /*minimizeBox=*/false, /*applicationWindow=*/false, kLoginControls,
    static_cast<int>(sizeof kLoginControls / sizeof kLoginControls[0]), kNoId, nullptr, 0};

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMainDialog; }
const DialogTemplate& LoginDialogTemplate() { return kLoginDialog; }

// Scans in table order and returns the first match. Several rows share kNoId, so asking for it
// yields just the first of them, in the main dialog the Network Video Recorder box.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  for (int i = 0; i < dialog.controlCount; ++i) {
    if (dialog.controls[i].id == id) return &dialog.controls[i];
  }
  return nullptr;
}

}  // namespace res
