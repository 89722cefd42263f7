// A very small HTTP server: answers GET and HEAD with a page made for the
// path asked, on a thread of its own.  Enough for a recorder's page in trials
// and in the demo; nothing in the finder itself serves pages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class HttpPageServer {
 public:
  // The page for a path ("/", "/x"); its text is sent as HTML.
  using PageMaker = std::function<std::string(const std::string& path)>;

  explicit HttpPageServer(PageMaker pages);
  ~HttpPageServer();
  HttpPageServer(const HttpPageServer&) = delete;
  HttpPageServer& operator=(const HttpPageServer&) = delete;

  // Listens on the dotted address and port (0: any free port) and starts
  // serving; false, with the reason in error(), when it cannot.
  bool Start(const std::string& address, uint16_t port);
  void Stop();
  uint16_t port() const { return port_; }
  // Pages served so far.
  int served() const { return served_.load(); }
  const std::string& error() const { return error_; }

 private:
  void Serve();
  void Answer(int connection);

  PageMaker pages_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::string error_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

// Text made safe to stand in HTML.
std::string EscapeHtml(const std::string& text);

// The answer to a request's text (its header read whole or cut at the
// limit): the page for a GET or HEAD, 405 for anything else.  *isPage tells
// which.
std::string HttpAnswer(const std::string& request, const HttpPageServer::PageMaker& pages,
                       bool* isPage);
