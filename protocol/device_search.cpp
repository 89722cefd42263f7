#include <cstring>

#include "protocol/protocol.h"

namespace {

constexpr int kTicksPerAddress = 32;
constexpr uint32_t kSendPauseMs = 50;
constexpr uint32_t kTickPauseMs = 20;

// Failed receives go back to the wait without a tick.  A socket that keeps
// failing would hold the search open for ever, so a failure is free only
// while both bounds hold: at most this many in one address's turn (the most
// datagrams a turn reads, far above the odd oversized datagram or stray ICMP
// error of a healthy link), and only while the tick has not yet waited its
// 10 ms.  Past either, the failure counts as the tick, with its pause.  The
// second bound matters for a slow trickle: each failure starts a new wait,
// and without it 32 of them arriving just before each wait ends would
// stretch a turn by a third.
constexpr int kFreeFailedReceivesPerTurn = 32;
constexpr int64_t kTickWaitMicroseconds = 10000;

uint32_t ReadLittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A text field of the reply, read up to its first zero byte and cut to the
// node field's width less one when the recorder sent no zero inside it.
void ReadTextField(char* out, size_t outSize, const uint8_t* field, size_t fieldWidth) {
  size_t limit = fieldWidth < outSize - 1 ? fieldWidth : outSize - 1;
  size_t n = 0;
  while (n < limit && field[n] != 0) ++n;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

}  // namespace

int BuildSearchRequest(uint8_t* requestArea) {
  WriteMessageHeader(requestArea, wire::kSearchRequest);
  return wire::kSearchRequestLength;
}

void ParseSearchReply(const uint8_t* reply, int index) {
  char address[kAddressTextSize];
  FormatDottedAddress(reply + wire::kReplyAddressOffset, address);

  // L comes off the wire: the name is cut to its field.  The bytes read stay
  // inside the receive area whatever L says (328 + 255 < 4097).
  uint32_t nameLength = ReadLittleEndian32(reply + wire::kReplyNameLengthOffset);
  if (nameLength > kNameSize - 1) nameLength = kNameSize - 1;
  char name[kNameSize];
  std::memcpy(name, reply + wire::kReplyNameOffset, nameLength);
  name[nameLength] = '\0';  // a zero byte inside the name ends it earlier

  char dhcp[kDhcpSize] = {static_cast<char>(reply[wire::kReplyDhcpOffset]), '\0'};

  if (HasDeviceAddress(address)) return;

  char netmask[kAddressTextSize];
  char gateway[kAddressTextSize];
  char model[kIdentityTextSize];
  char mac[kIdentityTextSize];
  char hwVersion[kIdentityTextSize];
  char fwVersion[kIdentityTextSize];
  ReadTextField(netmask, sizeof netmask, reply + wire::kReplyNetmaskOffset,
                wire::kReplyNetworkTextSize);
  ReadTextField(gateway, sizeof gateway, reply + wire::kReplyGatewayOffset,
                wire::kReplyNetworkTextSize);
  ReadTextField(model, sizeof model, reply + wire::kReplyModelOffset,
                wire::kReplyIdentityTextSize);
  ReadTextField(mac, sizeof mac, reply + wire::kReplyMacOffset, wire::kReplyIdentityTextSize);
  ReadTextField(hwVersion, sizeof hwVersion, reply + wire::kReplyHwVersionOffset,
                wire::kReplyIdentityTextSize);
  ReadTextField(fwVersion, sizeof fwVersion, reply + wire::kReplyFwVersionOffset,
                wire::kReplyIdentityTextSize);

  AppendDevice(name, address, netmask, gateway, reply + wire::kReplyKeyOffset, dhcp, index,
               model, mac, hwVersion, fwVersion);
}

void SearchDevices(int firstClass, int secondClass) {
  const SocketLayer& layer = Layer();
  ClearDevices();

  uint8_t requestArea[kRequestAreaSize];
  uint8_t receiveArea[kReceiveAreaSize];  // shared by every address of this search
  std::memset(requestArea, 0, sizeof requestArea);
  std::memset(receiveArea, 0, sizeof receiveArea);
  const int length = BuildSearchRequest(requestArea);

  const int count = g_networkSession.addressTable.entryCount;
  for (int i = 0; i < count; ++i) {
    SelectInterface(i);
    // Sent twice: a single multicast datagram is easily lost on a busy link.
    SendToGroup(i, requestArea, length);
    layer.sleepMilliseconds(kSendPauseMs);
    SendToGroup(i, requestArea, length);
    layer.sleepMilliseconds(kSendPauseMs);

    int ticks = 0;
    int failedReceives = 0;
    int64_t tickStart = layer.monotonicMicroseconds();
    for (;;) {
      if (WaitReadable(i)) {
        int received = ReceiveDatagram(i, receiveArea);
        if (received < 0) {
          const bool withinTick =
              layer.monotonicMicroseconds() - tickStart < kTickWaitMicroseconds;
          if (++failedReceives <= kFreeFailedReceivesPerTurn && withinTick) continue;
        } else if (receiveArea[0] == wire::kSearchReply && SessionMatches(receiveArea) &&
                   receiveArea[wire::kReplyFirstClassOffset] == firstClass &&
                   receiveArea[wire::kReplySecondClassOffset] == secondClass) {
          ParseSearchReply(receiveArea, i);
        }
      }
      // Every address gets its full turn: the search never ends early.
      if (++ticks == kTicksPerAddress) break;
      layer.sleepMilliseconds(kTickPauseMs);
      tickStart = layer.monotonicMicroseconds();
    }
  }
}
