#include <cstring>

#include "protocol/protocol.h"

namespace {

constexpr uint32_t kExchangePauseMs = 100;
constexpr int kLoginTickLimit = 10;
constexpr int kChangeTickLimit = 100;

// Failed receives and datagrams of another type go back to the wait without
// a tick.  A stream of them would hold the wait open for ever, so one is free
// only while both bounds hold: at most this many in one tick, and only while
// the tick has not yet waited its 10 ms.  Past either, it counts as the tick,
// with its pause.  Sixty-four lets a wait read through a burst of late search
// replies (a search reads at most 32 per address) and then some, and a flood
// stretches a tick by no more than 64 quick receives; the time bound stops a
// slow trickle, each datagram of which starts a new 10 ms wait, from
// stretching every tick to most of a second.
constexpr int kFreeDatagramsPerTick = 64;
constexpr int64_t kTickWaitMicroseconds = 10000;

enum class Awaited { kLogin, kDhcp, kStatic };

void PutLittleEndian32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreAddressText(char* field, const char* text) {
  std::memset(field, 0, kAddressTextSize);
  std::memcpy(field, text, strnlen(text, kAddressTextSize - 1));
}

// The request's common start: type, SessionId, the target's DeviceKey.
DeviceNode* BeginRequest(uint8_t* requestArea, uint8_t type) {
  DeviceNode* target = FindDeviceByAddress(g_targetSettings.targetAddress);
  if (!target) return nullptr;
  WriteMessageHeader(requestArea, type);
  std::memcpy(requestArea + wire::kReplyKeyOffset, target->key, wire::kDeviceKeySize);
  return target;
}

void FinishDhcp(DeviceNode* target, const uint8_t* reply) {
  char address[kAddressTextSize];
  FormatDottedAddress(reply + wire::kAnswerAddressOffset, address);
  StoreAddressText(target->address, address);
  std::memcpy(target->key + wire::kKeyAddressOffset, reply + wire::kAnswerAddressOffset, 4);
  StoreAddressText(g_targetSettings.targetAddress, address);
}

void FinishStatic(DeviceNode* target) {
  StoreAddressText(target->address, g_targetSettings.newAddress);
  StoreAddressText(target->netmask, g_targetSettings.newNetmask);
  StoreAddressText(target->gateway, g_targetSettings.newGateway);
  uint8_t octets[4] = {0, 0, 0, 0};
  ParseInetAddress(g_targetSettings.newAddress, octets);
  std::memcpy(target->key + wire::kKeyAddressOffset, octets, 4);
  StoreAddressText(g_targetSettings.targetAddress, g_targetSettings.newAddress);
}

// The exchange the three operations share: one request through the local
// address the target answered through, then a wait that counts ticks.
int Exchange(Awaited awaited) {
  const SocketLayer& layer = Layer();
  DeviceNode* target = FindDeviceByAddress(g_targetSettings.targetAddress);
  if (!target) return 0;
  const int index = target->ifaceIndex;

  uint8_t requestArea[kRequestAreaSize];
  uint8_t receiveArea[kReceiveAreaSize];
  std::memset(requestArea, 0, sizeof requestArea);
  std::memset(receiveArea, 0, sizeof receiveArea);
  int ticks = 0;

  int length = 0;
  uint8_t replyType = wire::kSetReply;
  int tickLimit = kChangeTickLimit;
  switch (awaited) {
    case Awaited::kLogin:
      length = BuildLoginRequest(requestArea);
      replyType = wire::kLoginReply;
      tickLimit = kLoginTickLimit;
      break;
    case Awaited::kDhcp:
      length = BuildSetDhcpRequest(requestArea);
      break;
    case Awaited::kStatic:
      length = BuildSetStaticRequest(requestArea);
      break;
  }
  if (length == 0) return 0;

  SelectInterface(index);
  SendToGroup(index, requestArea, length);

  int freeDatagrams = 0;
  int64_t tickStart = layer.monotonicMicroseconds();
  for (;;) {
    if (WaitReadable(index)) {
      const int received = ReceiveDatagram(index, receiveArea);
      const bool skipped = received < 0 || receiveArea[0] != replyType;
      const bool withinTick = layer.monotonicMicroseconds() - tickStart < kTickWaitMicroseconds;
      if (skipped && ++freeDatagrams <= kFreeDatagramsPerTick && withinTick) continue;
      if (!skipped && SessionMatches(receiveArea)) {
        // Replies shorter than what is read here are read as the receive
        // area holds them: always inside it (offset 28 < 4097).
        char replyAddress[kAddressTextSize];
        FormatDottedAddress(receiveArea + wire::kAnswerAddressOffset, replyAddress);
        switch (awaited) {
          case Awaited::kLogin:
            if (std::strcmp(replyAddress, g_targetSettings.targetAddress) == 0) {
              return static_cast<int8_t>(receiveArea[wire::kLoginVerdictOffset]);
            }
            break;
          case Awaited::kDhcp:
            FinishDhcp(target, receiveArea);
            return 1;
          case Awaited::kStatic:
            if (std::strcmp(replyAddress, g_targetSettings.newAddress) == 0) {
              FinishStatic(target);
              return 1;
            }
            break;
        }
      }
    }
    freeDatagrams = 0;
    if (++ticks > tickLimit) return 0;
    layer.sleepMilliseconds(kExchangePauseMs);
    tickStart = layer.monotonicMicroseconds();
  }
}

}  // namespace

int BuildLoginRequest(uint8_t* requestArea) {
  if (!BeginRequest(requestArea, wire::kLoginRequest)) return 0;
  // Both lengths are bounded by their fields, so the request always fits
  // its area: 30 + 16 + 4050 = 4096.
  const size_t user = strnlen(g_targetSettings.userName, kUserNameMax);
  const size_t password = strnlen(g_targetSettings.password, kPasswordMax);
  requestArea[wire::kLoginMarkerOffset] = wire::kLoginMarker;
  PutLittleEndian32(requestArea + wire::kLoginBlockLengthOffset,
                    static_cast<uint32_t>(user + password + 2));
  uint8_t* p = requestArea + wire::kLoginBlockOffset;
  std::memcpy(p, g_targetSettings.userName, user);
  p += user;
  *p++ = wire::kCredentialSeparator[0];
  *p++ = wire::kCredentialSeparator[1];
  std::memcpy(p, g_targetSettings.password, password);
  return static_cast<int>(wire::kLoginRequestFixedLength + user + password);
}

int BuildSetDhcpRequest(uint8_t* requestArea) {
  if (!BeginRequest(requestArea, wire::kSetRequest)) return 0;
  requestArea[wire::kSetFormOffset] = wire::kSetFormDhcp;
  return wire::kSetRequestFixedLength;
}

int BuildSetStaticRequest(uint8_t* requestArea) {
  if (!BeginRequest(requestArea, wire::kSetRequest)) return 0;
  requestArea[wire::kSetFormOffset] = wire::kSetFormStatic;
  const size_t netmask = strnlen(g_targetSettings.newNetmask, kAddressTextSize - 1);
  const size_t gateway = strnlen(g_targetSettings.newGateway, kAddressTextSize - 1);
  const size_t address = strnlen(g_targetSettings.newAddress, kAddressTextSize - 1);
  std::memcpy(requestArea + wire::kSetNetmaskOffset, g_targetSettings.newNetmask, netmask);
  std::memcpy(requestArea + wire::kSetGatewayOffset, g_targetSettings.newGateway, gateway);
  PutLittleEndian32(requestArea + wire::kSetAddressLengthOffset, static_cast<uint32_t>(address));
  std::memcpy(requestArea + wire::kSetAddressOffset, g_targetSettings.newAddress, address);
  return static_cast<int>(wire::kSetRequestFixedLength + address);
}

int LoginToDevice() { return Exchange(Awaited::kLogin); }

int EnableDhcpClient() { return Exchange(Awaited::kDhcp); }

int SetStaticAddress() { return Exchange(Awaited::kStatic); }
