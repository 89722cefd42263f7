// What the page servers answer, the same whatever sockets carry it.
#include "platform/http_page_server.h"

// Each input character is looked at once, so the ampersand of an added "&lt;" is not escaped
// again. Single quotes pass unchanged: an attribute holding this text needs double quotes.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string HttpAnswer(const std::string& request, const HttpPageServer::PageMaker& pages,
                       bool* isPage) {
  *isPage = false;
  const size_t firstSpace = request.find(' ');
  // Without the test, npos + 1 would wrap to 0 and search from the start.
  const size_t secondSpace =
      firstSpace == std::string::npos ? std::string::npos : request.find(' ', firstSpace + 1);
  const std::string method = request.substr(0, firstSpace);
  if (secondSpace == std::string::npos || (method != "GET" && method != "HEAD")) {
    return "HTTP/1.0 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  // For "GET /x HTTP/1.0" the blanks are at 3 and 6, which gives "/x".
  const std::string body = pages(request.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                       "Content-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
  // HEAD still carries the page's Content-Length.
  if (method == "GET") answer += body;
  *isPage = true;
  return answer;
}
