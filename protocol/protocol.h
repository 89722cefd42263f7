// The recorder protocol: the process-wide network session, the registry of
// found recorders and the exchanges that run over them.
//
// Written in a deliberately plain procedural style: fixed-size character
// arrays holding NUL-terminated text, byte buffers assembled field by field,
// one process-wide state used without being passed around, results 1 for
// success and 0 for failure.  It depends on the standard library and the
// socket layer only.
#pragma once

#include <cstdint>

#include "platform/socket_layer.h"
#include "protocol/wire_format.h"

constexpr int kMaxLocalAddresses = 8;
constexpr int kAddressTextSize = 16;  // "255.255.255.255" and its NUL
constexpr int kRequestAreaSize = 4096;
constexpr int kReceiveAreaSize = wire::kMaxDatagram + 1;  // the zero after a datagram
constexpr int kHostNameSize = 128;

// Sizes of the DeviceNode text fields, terminator included.
constexpr int kNameSize = 256;
constexpr int kDhcpSize = 8;
constexpr int kIdentityTextSize = 64;

constexpr int kUserNameMax = 16;
// A LoginRequest is 30 + U + P bytes and must fit the 4096-byte request area
// with the longest user name.
constexpr int kPasswordMax = kRequestAreaSize - 30 - kUserNameMax;

// The host's IPv4 addresses as dotted text, in the resolver's order.
struct LocalAddressTable {
  char entries[kMaxLocalAddresses][kAddressTextSize];
  int32_t entryCount;
};

struct NetworkSession {
  LocalAddressTable addressTable;
  SocketHandle sendSockets[kMaxLocalAddresses];
  SocketHandle receiveSockets[kMaxLocalAddresses];
  Ipv4Endpoint groupEndpoint;  // 224.0.0.1:13579, the destination of every request
  uint8_t sessionId[wire::kSessionIdSize];
};

// One recorder that answered the latest search.
struct DeviceNode {
  char name[kNameSize];
  char address[kAddressTextSize];  // the key the registry is searched by
  char netmask[kAddressTextSize];
  char gateway[kAddressTextSize];
  char dhcp[kDhcpSize];  // "1" when the recorder's DHCP client is on
  uint8_t key[wire::kDeviceKeySize];  // DeviceKey; bytes 6 to 9 are its address
  char model[kIdentityTextSize];
  char mac[kIdentityTextSize];
  char hwVersion[kIdentityTextSize];
  char fwVersion[kIdentityTextSize];
  int32_t ifaceIndex;  // local address through which it answered
  DeviceNode* next;
};

struct DeviceList {
  int32_t count;
  DeviceNode* head;
  DeviceNode* tail;
};

// The recorder being worked on and what to send to it.
struct TargetSettings {
  char targetAddress[kAddressTextSize];
  char newAddress[kAddressTextSize];
  char newNetmask[kAddressTextSize];
  char newGateway[kAddressTextSize];
  char userName[kUserNameMax + 1];
  char password[kPasswordMax + 1];
};

// The one process-wide state.
extern NetworkSession g_networkSession;
extern DeviceList g_deviceList;
extern TargetSettings g_targetSettings;

// Network session ----------------------------------------------------------

// Starts the socket layer, fills the address table, makes the SessionId and
// opens the sockets.  Ends the process with exit code 1 when the socket layer
// cannot start.
void OpenNetworkSession();
void WriteMessageHeader(uint8_t* requestArea, uint8_t type);
int SessionMatches(const uint8_t* message);
void SelectInterface(int index);
void SendToGroup(int index, const uint8_t* message, int length);
int WaitReadable(int index);
// receiveArea holds kReceiveAreaSize bytes.
int ReceiveDatagram(int index, uint8_t* receiveArea);

// Device registry ------------------------------------------------------------

void ClearDevices();
void AppendDevice(const char* name, const char* address, const char* netmask,
                  const char* gateway, const uint8_t* key, const char* dhcp, int ifaceIndex,
                  const char* model, const char* mac, const char* hwVersion,
                  const char* fwVersion);
DeviceNode* FindDeviceByAddress(const char* address);
int HasDeviceAddress(const char* address);

// Device search --------------------------------------------------------------

void SearchDevices(int firstClass, int secondClass);
int BuildSearchRequest(uint8_t* requestArea);
// reply is a whole receive area (kReceiveAreaSize bytes) holding the datagram.
void ParseSearchReply(const uint8_t* reply, int index);

// Login and address-change exchanges -------------------------------------------
// All act on the recorder whose address text is in g_targetSettings.targetAddress.

// Each writes its request into a cleared 4096-byte area and returns its
// length, or 0 (writing nothing) when the target is not in the registry.
int BuildLoginRequest(uint8_t* requestArea);
int BuildSetDhcpRequest(uint8_t* requestArea);
int BuildSetStaticRequest(uint8_t* requestArea);
// The target's verdict (nonzero: accepted, possibly negative), or 0 when it
// refused, did not answer in time or is not in the registry.
int LoginToDevice();
// 1 when the target confirmed the change (its node and the target address
// then follow it), else 0.
int EnableDhcpClient();
int SetStaticAddress();
