// Whether a recorder's web server can be reached: a TCP connection to it,
// made and closed again, with a time-out.
#pragma once

#include <cstdint>

// Long enough that a verdict is not given before the window has stopped
// looking (it waits about two seconds), short enough that a worker of an
// abandoned request does not hold its thread and socket for long: its verdict
// is never read, and several of them may be running at once.
constexpr int kReachabilityTimeoutMilliseconds = 3000;

struct WebServerAddress {
  uint8_t address[4];  // IPv4, in the order it is written
  uint16_t port;
};

// Reads "http://A.B.C.D[:PORT][/...]" (the scheme in any case, the host a
// dotted IPv4 address, the port 1 to 65535, 80 when absent); false when the
// URL is not of that form.
bool ParseWebServerUrl(const char* url, WebServerAddress* server);

// Nonzero when a TCP connection to the URL's server was made within the
// time-out; 0 when it was refused, timed out or the URL is malformed.
int CheckWebServerConnection(const char* url, int timeoutMilliseconds);
int CheckWebServerConnection(const char* url);
