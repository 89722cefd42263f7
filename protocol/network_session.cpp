#include <cstring>

#include "protocol/protocol.h"

namespace {

// The values the session's options are set with, in the widths the protocol
// states; the socket layer converts them where its platform wants others.
const uint8_t kOptionOff = 0;
const uint8_t kOptionOn = 1;

bool IsOpenIndex(int index) {
  return index >= 0 && index < g_networkSession.addressTable.entryCount;
}

void MakeEndpoint(Ipv4Endpoint* endpoint, const char* addressText, uint16_t port) {
  std::memset(endpoint, 0, sizeof *endpoint);
  endpoint->family = kFamilyIpv4;
  endpoint->port[0] = static_cast<uint8_t>(port >> 8);
  endpoint->port[1] = static_cast<uint8_t>(port);
  ParseInetAddress(addressText, endpoint->address);
}

void FillAddressTable() {
  const SocketLayer& layer = Layer();
  LocalAddressTable& table = g_networkSession.addressTable;
  std::memset(&table, 0, sizeof table);

  char hostName[kHostNameSize];
  std::memset(hostName, 0, sizeof hostName);
  // A host whose name cannot be read or resolved gets an empty table: every
  // search then finds nothing and no exchange can start.
  if (layer.getHostName(hostName, sizeof hostName) != 0) return;
  hostName[sizeof hostName - 1] = '\0';

  uint8_t resolved[kMaxLocalAddresses][4];
  int count = layer.resolveHostAddresses(hostName, resolved, kMaxLocalAddresses);
  if (count <= 0) return;
  if (count > kMaxLocalAddresses) count = kMaxLocalAddresses;
  for (int i = 0; i < count; ++i) {
    FormatDottedAddress(resolved[i], table.entries[table.entryCount]);
    table.entryCount += 1;
  }
}

void MakeSessionId() {
  const SocketLayer& layer = Layer();
  layer.seedRandom(static_cast<uint32_t>(layer.currentTimeSeconds()));
  for (int k = 0; k < 6; ++k) {
    g_networkSession.sessionId[k] = static_cast<uint8_t>(layer.drawRandom() & 0xFF);
  }
  for (int k = 6; k < wire::kSessionIdSize; ++k) g_networkSession.sessionId[k] = 0;
}

}  // namespace

void OpenNetworkSession() {
  const SocketLayer& layer = Layer();
  if (layer.startup(1, 1) != 0) {
    layer.exitProcess(1);
    return;
  }

  FillAddressTable();
  MakeSessionId();

  NetworkSession& session = g_networkSession;
  for (int i = 0; i < kMaxLocalAddresses; ++i) {
    session.sendSockets[i] = kInvalidSocket;
    session.receiveSockets[i] = kInvalidSocket;
  }
  MakeEndpoint(&session.groupEndpoint, wire::kGroupAddress, wire::kPort);

  const int count = session.addressTable.entryCount;
  // Every sending socket exists before the first receiving socket.  Outcomes
  // are not looked at: an address whose sockets failed simply finds nothing.
  for (int i = 0; i < count; ++i) {
    session.sendSockets[i] = layer.openDatagramSocket();
    layer.setOption(session.sendSockets[i], kLevelIp, kOptionMulticastLoop, &kOptionOff, 1);
  }
  for (int i = 0; i < count; ++i) {
    const char* local = session.addressTable.entries[i];
    SocketHandle s = layer.openDatagramSocket();
    session.receiveSockets[i] = s;
    layer.setOption(s, kLevelSocket, kOptionReuseAddress, &kOptionOn, 1);

    Ipv4Endpoint bindAddress;
    MakeEndpoint(&bindAddress, local, wire::kPort);
    layer.bindSocket(s, &bindAddress);

    // Group first, then the local address it is joined on, both network order.
    uint8_t membership[8];
    ParseInetAddress(wire::kGroupAddress, membership);
    ParseInetAddress(local, membership + 4);
    layer.setOption(s, kLevelIp, kOptionAddMembership, membership, 8);
    layer.setOption(s, kLevelIp, kOptionMulticastLoop, &kOptionOff, 1);
  }
}

void WriteMessageHeader(uint8_t* requestArea, uint8_t type) {
  requestArea[0] = type;
  std::memcpy(requestArea + wire::kSessionIdOffset, g_networkSession.sessionId,
              wire::kSessionIdSize);
}

int SessionMatches(const uint8_t* message) {
  // Only the six random bytes identify the run; recorders need not echo the
  // four zero bytes.
  return std::memcmp(message + wire::kSessionIdOffset, g_networkSession.sessionId,
                     wire::kSessionMatchSize) == 0
             ? 1
             : 0;
}

void SelectInterface(int index) {
  if (!IsOpenIndex(index)) return;
  uint8_t local[4];
  ParseInetAddress(g_networkSession.addressTable.entries[index], local);
  Layer().setOption(g_networkSession.sendSockets[index], kLevelIp, kOptionMulticastInterface,
                    local, 4);
}

void SendToGroup(int index, const uint8_t* message, int length) {
  if (!IsOpenIndex(index)) return;
  Layer().sendTo(g_networkSession.sendSockets[index], message, length,
                 &g_networkSession.groupEndpoint);
}

int WaitReadable(int index) {
  if (!IsOpenIndex(index)) return 0;
  int inReadableSet = 0;
  int result = Layer().waitReadable(g_networkSession.receiveSockets[index], 0, 10000,
                                    &inReadableSet);
  // A failed wait may leave the set as it was handed in, with our socket in
  // it; trusting it would lead to a receive on a socket that holds nothing.
  // It counts as a wait that found nothing.
  if (result < 0) return 0;
  return inReadableSet ? 1 : 0;
}

int ReceiveDatagram(int index, uint8_t* receiveArea) {
  if (!IsOpenIndex(index)) return -1;
  Ipv4Endpoint sender;  // taken from the layer, never used: answers are known by content
  int length = Layer().receiveFrom(g_networkSession.receiveSockets[index], receiveArea,
                                   wire::kMaxDatagram, &sender);
  if (length < 0 || length > wire::kMaxDatagram) return -1;
  receiveArea[length] = 0;
  return length;
}
