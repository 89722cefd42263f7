#include <cstring>
#include <new>

#include "protocol/protocol.h"

namespace {

// Copies a NUL-terminated text into a field, cutting it to the field's width
// less one so the field always ends with a NUL inside it.  The node was
// cleared when it was allocated, so the rest of the field stays zero.
void CopyText(char* field, size_t fieldSize, const char* text) {
  size_t n = 0;
  while (n + 1 < fieldSize && text[n] != '\0') ++n;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

void ClearDevices() {
  DeviceNode* node = g_deviceList.head;
  while (node) {
    DeviceNode* next = node->next;
    delete node;
    node = next;
  }
  g_deviceList.head = nullptr;
  g_deviceList.tail = nullptr;
  g_deviceList.count = 0;
}

void AppendDevice(const char* name, const char* address, const char* netmask,
                  const char* gateway, const uint8_t* key, const char* dhcp, int ifaceIndex,
                  const char* model, const char* mac, const char* hwVersion,
                  const char* fwVersion) {
  DeviceNode* node = new (std::nothrow) DeviceNode();  // every field zero
  if (!node) return;

  if (g_deviceList.count == 0) {
    g_deviceList.head = node;
    g_deviceList.tail = node;
  } else {
    g_deviceList.tail->next = node;
    g_deviceList.tail = node;
  }
  g_deviceList.count += 1;

  CopyText(node->name, sizeof node->name, name);
  CopyText(node->address, sizeof node->address, address);
  CopyText(node->netmask, sizeof node->netmask, netmask);
  CopyText(node->gateway, sizeof node->gateway, gateway);
  CopyText(node->dhcp, sizeof node->dhcp, dhcp);
  std::memcpy(node->key, key, sizeof node->key);
  CopyText(node->model, sizeof node->model, model);
  CopyText(node->mac, sizeof node->mac, mac);
  CopyText(node->hwVersion, sizeof node->hwVersion, hwVersion);
  CopyText(node->fwVersion, sizeof node->fwVersion, fwVersion);
  node->ifaceIndex = ifaceIndex;
  node->next = nullptr;
}

DeviceNode* FindDeviceByAddress(const char* address) {
  for (DeviceNode* node = g_deviceList.head; node; node = node->next) {
    if (std::strcmp(node->address, address) == 0) return node;
  }
  return nullptr;
}

int HasDeviceAddress(const char* address) {
  if (g_deviceList.count == 0) return 0;
  for (DeviceNode* node = g_deviceList.head; node; node = node->next) {
    if (std::strcmp(node->address, address) == 0) return 1;
  }
  return 0;
}
