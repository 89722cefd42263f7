// Constants of the recorder protocol as they appear on the wire.
// This header is shared with the simulated recorder, which must speak exactly
// what the finder expects, so it holds numbers only and no behaviour.
#pragma once

#include <cstdint>

namespace wire {

constexpr char kGroupAddress[] = "224.0.0.1";
constexpr uint16_t kPort = 13579;

// Message types (byte 0 of every message).
constexpr uint8_t kSearchRequest = 0x01;
constexpr uint8_t kSearchReply = 0x08;
constexpr uint8_t kLoginRequest = 0x03;
constexpr uint8_t kLoginReply = 0x04;
constexpr uint8_t kSetRequest = 0x05;
constexpr uint8_t kSetReply = 0x06;

// Common header: type, then the ten SessionId bytes of the request.  An answer
// is recognised by bytes 1 to 6 only.
constexpr int kSessionIdOffset = 1;
constexpr int kSessionIdSize = 10;
constexpr int kSessionMatchSize = 6;

constexpr int kDeviceKeySize = 10;
// The last four DeviceKey bytes are the recorder's IPv4 address.
constexpr int kKeyAddressOffset = 6;

constexpr int kSearchRequestLength = 11;

// SearchReply layout.
constexpr int kReplyKeyOffset = 11;
constexpr int kReplyAddressOffset = 17;
constexpr int kReplyDhcpOffset = 21;
constexpr int kReplyNetmaskOffset = 24;
constexpr int kReplyGatewayOffset = 40;
constexpr int kReplyNetworkTextSize = 16;
constexpr int kReplyFirstClassOffset = 56;
constexpr int kReplySecondClassOffset = 57;
constexpr int kReplyModelOffset = 68;
constexpr int kReplyMacOffset = 132;
constexpr int kReplyHwVersionOffset = 196;
constexpr int kReplyFwVersionOffset = 260;
constexpr int kReplyIdentityTextSize = 64;
constexpr int kReplyNameLengthOffset = 324;
constexpr int kReplyNameOffset = 328;

// LoginRequest: type, SessionId, DeviceKey, then this marker, two zero bytes,
// the credential block's length and the block: user name, 0x55 0xAA, password.
constexpr int kLoginMarkerOffset = 21;
constexpr uint8_t kLoginMarker = 0x04;
constexpr int kLoginBlockLengthOffset = 24;
constexpr int kLoginBlockOffset = 28;
constexpr uint8_t kCredentialSeparator[2] = {0x55, 0xAA};
constexpr int kLoginRequestFixedLength = 30;
// LoginReply: the answering recorder's address, and its verdict (signed).
constexpr int kLoginVerdictOffset = 28;

// SetRequest: the form byte, the netmask and gateway texts, the new
// address's length and the address text.
constexpr int kSetFormOffset = 21;
constexpr uint8_t kSetFormStatic = 0x01;
constexpr uint8_t kSetFormDhcp = 0x02;
constexpr int kSetNetmaskOffset = 24;
constexpr int kSetGatewayOffset = 40;
constexpr int kSetAddressLengthOffset = 56;
constexpr int kSetAddressOffset = 60;
constexpr int kSetRequestFixedLength = 60;

// The address in LoginReply and SetReply, where requests carry the last four
// DeviceKey bytes.
constexpr int kAnswerAddressOffset = 17;

// The class bytes every search of the finder asks for.
constexpr int kFirstClass = 1;
constexpr int kSecondClass = 8;

// Largest datagram a receive accepts; one more byte holds the zero after it.
constexpr int kMaxDatagram = 4096;

}  // namespace wire
