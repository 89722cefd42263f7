/*
 * Serves pages over IPv4 from one background thread, one connection at a time. Start binds the
 * listener and launches the thread; Serve accepts a connection, Answer reads its request and sends
 * what HttpAnswer makes of it, and Serve closes it. The page maker runs on that thread, so
 * whatever it shares with other threads needs its own protection. Stop ends the loop through an
 * atomic flag.
 */
#include "platform/http_page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// A request is read up to the end of its header, at most this much and for
// at most this long: whatever connects is not trusted to behave.
constexpr size_t kMaxRequest = 8192;
constexpr int kRequestTimeoutMs = 2000;

// send may take only part of the data, so the loop goes on from what was sent. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HttpPageServer::HttpPageServer(PageMaker pages) : pages_(std::move(pages)) {}

HttpPageServer::~HttpPageServer() { Stop(); }

bool HttpPageServer::Start(const std::string& address, uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    error_ = "not an IPv4 address: " + address;
    return false;
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(listener_, 16) != 0) {
    error_ = std::string("cannot listen on ") + address + ":" + std::to_string(port) + ": " +
             std::strerror(errno);
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return false;
  }
  // With port 0 the system chooses the port, so it is read back here, before Start returns.
  socklen_t length = sizeof local;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void HttpPageServer::Stop() {
  // The flag must come before the join, or the thread would not end; the listener is closed only
  // after it, since Serve still polls that descriptor.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

void HttpPageServer::Serve() {
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    // The 100 ms limit lets an idle loop notice stopping_.
    if (poll(&entry, 1, 100) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    close(connection);
  }
}

void HttpPageServer::Answer(int connection) {
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  // One deadline covers the whole request, so sending a byte at a time does not extend it.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd entry{connection, POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return;
    char buffer[1024];
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  bool isPage = false;
  const std::string answer = HttpAnswer(request, pages_, &isPage);
  if (SendAll(connection, answer) && isPage) ++served_;
}
