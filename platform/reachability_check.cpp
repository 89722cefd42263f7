/*
 * Tells whether a TCP connection to the web server of an http URL can be made within a time-out.
 * The URL is parsed first, and a host that is not a dotted IPv4 address ends the check, since no
 * name is looked up. The connect then runs on a non-blocking socket, a poll awaits its outcome,
 * and the socket is closed with nothing sent.
 */
#include "platform/reachability_check.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

bool ParseWebServerUrl(const char* url, WebServerAddress* server) {
  static const char kScheme[] = "http://";
  if (!url || strncasecmp(url, kScheme, sizeof kScheme - 1) != 0) return false;
  const char* host = url + sizeof kScheme - 1;
  const char* end = host;
  while (*end && *end != ':' && *end != '/' && *end != '?' && *end != '#') ++end;
  if (end - host > 15) return false;
  const std::string hostText(host, end);
  in_addr address{};
  if (inet_pton(AF_INET, hostText.c_str(), &address) != 1) return false;

  unsigned long port = 80;
  if (*end == ':') {
    const char* digits = ++end;
    port = 0;
    while (*end >= '0' && *end <= '9' && port <= 65535) port = port * 10 + static_cast<unsigned>(*end++ - '0');
    // The digit loop stops once port passes 65535, so a long run of digits cannot overflow; a
    // colon without digits fails here as well.
    if (end == digits || port == 0 || port > 65535) return false;
  }
  if (*end && *end != '/' && *end != '?' && *end != '#') return false;

  // The output is written only once the whole URL has been accepted.
  std::memcpy(server->address, &address, 4);
  server->port = static_cast<uint16_t>(port);
  return true;
}

namespace {

// Waits for the connection in progress to settle; true when it was made.
bool AwaitConnection(int fd, int timeoutMilliseconds) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline keeps repeated signals from extending the wait, as each round polls only for
  // the time left.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A refused connection also ends the poll, so the socket's pending error decides.
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
}

}  // namespace

int CheckWebServerConnection(const char* url, int timeoutMilliseconds) {
  WebServerAddress server{};
  if (!ParseWebServerUrl(url, &server)) return 0;

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(server.port);
  std::memcpy(&peer.sin_addr, server.address, 4);

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
  // A connect interrupted by a signal carries on in the background, so it is awaited like one in
  // progress.
  if (!connected && (errno == EINPROGRESS || errno == EINTR)) connected = AwaitConnection(fd, timeoutMilliseconds);
  close(fd);
  return connected ? 1 : 0;
}

int CheckWebServerConnection(const char* url) {
  return CheckWebServerConnection(url, kReachabilityTimeoutMilliseconds);
}
