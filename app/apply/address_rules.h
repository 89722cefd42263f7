// The rules a new address setting must pass before it is sent, and the
// messages of the Apply flow.  Shared by the window and the command line, so
// both refuse the same values with the same words.
#pragma once

#include <cstdint>

namespace apply {

enum AddressKind { kIpAddressKind = 1, kNetmaskKind = 2, kGatewayKind = 3 };

struct RangeRefusal {
  int field;            // the octet out of range, 0 for the leftmost
  const char* message;  // shown with the caption "Error" and the information icon
};

// Tests the four octets (first octet first) against the kind's ranges, 1st
// octet to 4th; the first one out of range decides the refusal.  True when
// all are in range.  Bounds are compared as signed integers.
bool CheckAddressRange(int kind, const int octets[4], RangeRefusal* refusal);

// The one loopback address the rules refuse outright (127.0.0.1 exactly).
bool IsRefusedLoopback(const int octets[4]);

// Messages and captions of the Apply flow.
constexpr char kCaptionError[] = "Error";
constexpr char kCaptionWarning[] = "Warning";
constexpr char kCaptionConfirm[] = "Confirm";
constexpr char kSelectDevice[] = "Please select a device in the above section.";
constexpr char kWrongPassword[] = "Wrong administrator password input!";
constexpr char kDhcpFailed[] = "Set to dhcp client fail.";
constexpr char kDhcpEnabled[] = "DHCP client enabled.";
constexpr char kInputIpAddress[] = "Please input IP address!";
constexpr char kInputNetmask[] = "Please input net mask address!";
constexpr char kInputGateway[] = "Please input gateway address!";
constexpr char kLoopbackRefused[] = "IP address input error. Please try again.";

}  // namespace apply
