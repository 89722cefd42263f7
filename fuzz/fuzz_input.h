// What a fuzz input means: a run of datagrams arriving on the host's links.
// Each record is a flags byte, a 16-bit little-endian length and that many
// bytes (cut to what is left, at most 4200 so that too-long datagrams occur).
// Flags let the fuzzer reach past the first tests cheaply: bit 0 picks the
// link, bit 1 writes this run's SessionId into bytes 1 to 6, bit 2 writes the
// awaited type (and for a search the class bytes), bit 3 writes the address
// the receiver looks for into bytes 17 to 20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/protocol.h"

namespace fuzz {

struct Datagram {
  int link;
  bool stampSession, stampType, stampAddress;
  std::vector<uint8_t> bytes;
};

inline std::vector<Datagram> SplitInput(const uint8_t* data, size_t size, size_t maxDatagrams) {
  std::vector<Datagram> out;
  size_t at = 0;
  while (at + 3 <= size && out.size() < maxDatagrams) {
    const uint8_t flags = data[at];
    size_t length = static_cast<size_t>(data[at + 1]) | (static_cast<size_t>(data[at + 2]) << 8);
    at += 3;
    if (length > 4200) length = 4200;
    if (length > size - at) length = size - at;
    Datagram d{flags & 1, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0,
               std::vector<uint8_t>(data + at, data + at + length)};
    at += length;
    out.push_back(std::move(d));
  }
  return out;
}

inline void Require(bool condition) {
  if (!condition) std::abort();
}

inline bool EndsInside(const char* field, size_t size) {
  return std::memchr(field, 0, size) != nullptr;
}

// What must hold of the registry whatever arrived.
inline void RequireRegistryWellFormed(bool uniqueAddresses) {
  int length = 0;
  const DeviceNode* last = nullptr;
  for (const DeviceNode* n = g_deviceList.head; n; n = n->next) {
    ++length;
    last = n;
    Require(EndsInside(n->name, sizeof n->name) && EndsInside(n->address, sizeof n->address) &&
            EndsInside(n->netmask, sizeof n->netmask) &&
            EndsInside(n->gateway, sizeof n->gateway) && EndsInside(n->dhcp, sizeof n->dhcp) &&
            EndsInside(n->model, sizeof n->model) && EndsInside(n->mac, sizeof n->mac) &&
            EndsInside(n->hwVersion, sizeof n->hwVersion) &&
            EndsInside(n->fwVersion, sizeof n->fwVersion));
    Require(n->ifaceIndex >= 0 && n->ifaceIndex < g_networkSession.addressTable.entryCount);
    for (const DeviceNode* m = n->next; m && uniqueAddresses; m = m->next) {
      Require(std::strcmp(n->address, m->address) != 0);
    }
  }
  Require(g_deviceList.count == length && g_deviceList.tail == last);
  Require((g_deviceList.count == 0) == (g_deviceList.head == nullptr));
}

}  // namespace fuzz
