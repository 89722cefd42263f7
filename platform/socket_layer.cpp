#include "platform/socket_layer.h"

#include <cstdlib>

namespace {

// Until a layer is installed every call fails quietly, so a forgotten
// installation shows as a finder that finds nothing rather than a crash.
int NoStartup(int, int) { return -1; }
int NoHostName(char* name, int size) {
  if (size > 0) name[0] = '\0';
  return -1;
}
int NoAddresses(const char*, uint8_t (*)[4], int) { return -1; }
SocketHandle NoSocket() { return kInvalidSocket; }
int NoOption(SocketHandle, int, int, const void*, int) { return -1; }
int NoBind(SocketHandle, const Ipv4Endpoint*) { return -1; }
int NoSend(SocketHandle, const uint8_t*, int, const Ipv4Endpoint*) { return -1; }
int NoWait(SocketHandle, long, long, int* inSet) {
  *inSet = 0;
  return -1;
}
int NoReceive(SocketHandle, uint8_t*, int, Ipv4Endpoint*) { return -1; }
void NoSleep(uint32_t) {}
int64_t NoTime() { return 0; }
int64_t NoClock() { return 0; }
void Exit(int code) { std::exit(code); }

const SocketLayer kNoLayer = {NoStartup, NoHostName, NoAddresses, NoSocket, NoOption,
                              NoBind,    NoSend,     NoWait,      NoReceive, NoSleep,
                              NoTime,    NoClock,   PortableSeedRandom, PortableDrawRandom, Exit};

const SocketLayer* g_layer = &kNoLayer;

}  // namespace

void InstallSocketLayer(const SocketLayer* layer) { g_layer = layer ? layer : &kNoLayer; }

const SocketLayer& Layer() { return *g_layer; }
