// quarvex-cli dhcp and static: the window's Apply on the command line, with
// the same rules, the same login procedure and the same messages.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace cli {

struct ChangeRequest {
  bool toDhcp = false;
  std::string target;
  std::string address, netmask, gateway;  // the static form
  std::string userName;                   // for the second login; empty: none
  bool passwordFromStdin = false;
  bool json = false;
};

struct ChangeIo {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  // Asks for a password on the terminal without echo; false when it cannot.
  std::function<bool(const std::string& prompt, std::string* password)> askPassword;
};

// The session is open.  Returns the exit status: 0 confirmed, 1 login failed
// or not confirmed or no such recorder, 2 refused values.
int RunChange(const ChangeRequest& request, ChangeIo& io);

}  // namespace cli
