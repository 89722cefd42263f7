// The small page server on Windows Sockets: the same pages and limits as the
// POSIX one, for the demo's loopback pages in the Windows build.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

#include "platform/http_page_server.h"

namespace {

// A request is read up to the end of its header, at most this much and for
// at most this long: whatever connects is not trusted to behave.
constexpr size_t kMaxRequest = 8192;
constexpr int kRequestTimeoutMs = 2000;

// Socket handles are kept in the class's int fields: Windows gives handles
// whose significant part fits 32 bits, so the round trip keeps them whole.
SOCKET AsSocket(int handle) { return static_cast<SOCKET>(static_cast<unsigned>(handle)); }
int AsHandle(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

bool StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool ReadableWithin(SOCKET s, long milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
  return select(0, &readable, nullptr, nullptr, &timeout) > 0 && FD_ISSET(s, &readable);
}

bool SendAll(SOCKET s, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const int n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HttpPageServer::HttpPageServer(PageMaker pages) : pages_(std::move(pages)) {}

HttpPageServer::~HttpPageServer() { Stop(); }

bool HttpPageServer::Start(const std::string& address, uint16_t port) {
  if (!StartSockets()) {
    error_ = "the socket layer cannot be started";
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    error_ = "not an IPv4 address: " + address;
    return false;
  }
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // SO_EXCLUSIVEADDRUSE rather than SO_REUSEADDR: on Windows the latter lets
  // another program take the same port from under the server.
  const BOOL on = TRUE;
  if (s == INVALID_SOCKET ||
      setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on) != 0 ||
      bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(s, 16) != 0) {
    error_ = std::string("cannot listen on ") + address + ":" + std::to_string(port) +
             ": Windows Sockets error " + std::to_string(WSAGetLastError());
    if (s != INVALID_SOCKET) closesocket(s);
    listener_ = -1;
    return false;
  }
  listener_ = AsHandle(s);
  int length = sizeof local;
  getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void HttpPageServer::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) closesocket(AsSocket(listener_));
  listener_ = -1;
}

void HttpPageServer::Serve() {
  const SOCKET listener = AsSocket(listener_);
  while (!stopping_) {
    if (!ReadableWithin(listener, 100)) continue;
    const SOCKET connection = accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    Answer(AsHandle(connection));
    closesocket(connection);
  }
}

void HttpPageServer::Answer(int connectionHandle) {
  const SOCKET connection = AsSocket(connectionHandle);
  std::string request;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !ReadableWithin(connection, static_cast<long>(left))) return;
    char buffer[1024];
    const int n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  bool isPage = false;
  const std::string answer = HttpAnswer(request, pages_, &isPage);
  if (SendAll(connection, answer) && isPage) ++served_;
}
