#include "tools/cli/change_commands.h"

#include <cstdio>
#include <cstring>

#include "app/apply/address_rules.h"
#include "app/apply/default_credentials.h"
#include "app/apply/target_values.h"
#include "protocol/protocol.h"
#include "tools/cli/output.h"
#include "tools/cli/password_input.h"
#include "tools/cli/text_escape.h"

namespace cli {

namespace {

// An address typed on the command line: four decimal parts.  Values above
// 255 are left for the range rules to refuse with their own message, as the
// window's fields never hold them but the rules would.
bool ReadOctets(const std::string& text, int octets[4]) {
  int part = 0;
  int digits = 0;
  int value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 4) return false;
      value = value * 10 + (c - '0');
    } else if (c == '.' && digits > 0 && part < 3) {
      octets[part++] = value;
      value = digits = 0;
    } else {
      return false;
    }
  }
  if (part != 3 || digits == 0) return false;
  octets[3] = value;
  return true;
}

// The static values in the window's order: the blank tests, 127.0.0.1, then
// each kind's range rules, each value stored as soon as it has passed.
int CheckStaticValues(const ChangeRequest& request, ChangeIo& io) {
  const std::string* texts[3] = {&request.address, &request.netmask, &request.gateway};
  const char* blankMessages[3] = {apply::kInputIpAddress, apply::kInputNetmask,
                                  apply::kInputGateway};
  int octets[3][4];
  for (int k = 0; k < 3; ++k) {
    if (texts[k]->empty()) {
      io.err << blankMessages[k] << "\n";
      return 2;
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (!ReadOctets(*texts[k], octets[k])) {
      io.err << "quarvex-cli: \"" << EscapeForTerminal(texts[k]->c_str())
             << "\" is not an IPv4 address (four numbers separated by dots)\n";
      return 2;
    }
  }
  if (apply::IsRefusedLoopback(octets[0])) {
    io.err << apply::kLoopbackRefused << "\n";
    return 2;
  }
  char* stored[3] = {g_targetSettings.newAddress, g_targetSettings.newNetmask,
                     g_targetSettings.newGateway};
  for (int k = 0; k < 3; ++k) {
    apply::RangeRefusal refusal;
    if (!apply::CheckAddressRange(k + 1, octets[k], &refusal)) {
      io.err << refusal.message << "\n";
      return 2;
    }
    apply::StoreDottedOctets(stored[k], octets[k]);
  }
  return 0;
}

// Default credentials first; when refused and a user was named, once more
// with that user and the password given.
int LogIn(const ChangeRequest& request, ChangeIo& io) {
  const apply::Credentials& defaults = apply::DefaultCredentials();
  apply::SetLoginCredentials(defaults.userName, defaults.password);
  if (LoginToDevice() != 0) return 1;
  if (request.userName.empty()) return 0;

  std::string password;
  const bool read = request.passwordFromStdin
                        ? ReadPasswordLine(io.in, &password)
                        : io.askPassword("Password for " + request.userName + ": ", &password);
  if (!read) {
    io.err << "quarvex-cli: no password could be read"
           << (request.passwordFromStdin ? " from standard input" : " (no terminal to ask on)")
           << "\n";
    return 0;
  }
  if (password.size() > static_cast<size_t>(kPasswordMax)) {
    io.err << "quarvex-cli: the password is longer than " << kPasswordMax
           << " characters, more than a login can carry\n";
    return 0;
  }
  apply::SetLoginCredentials(request.userName, password);
  return LoginToDevice() != 0 ? 1 : 0;
}

void FinalSearch(const ChangeRequest& request, ChangeIo& io) {
  SearchDevices(wire::kFirstClass, wire::kSecondClass);
  PrintDevices(io.out, request.json);
}

}  // namespace

int RunChange(const ChangeRequest& request, ChangeIo& io) {
  if (request.userName.size() > static_cast<size_t>(kUserNameMax)) {
    io.err << "quarvex-cli: a user name has at most " << kUserNameMax << " characters\n";
    return 2;
  }
  // Values the rules refuse cost no search: nothing would be sent anyway.
  if (!request.toDhcp) {
    const int refused = CheckStaticValues(request, io);
    if (refused) return refused;
  }
  SearchDevices(wire::kFirstClass, wire::kSecondClass);
  if (request.target.size() >= static_cast<size_t>(kAddressTextSize) ||
      !FindDeviceByAddress(request.target.c_str())) {
    io.err << "quarvex-cli: no recorder answered at " << EscapeForTerminal(request.target.c_str())
           << "; nothing was sent\n";
    return 1;
  }
  std::memset(g_targetSettings.targetAddress, 0, sizeof g_targetSettings.targetAddress);
  std::memcpy(g_targetSettings.targetAddress, request.target.data(), request.target.size());

  if (!LogIn(request, io)) {
    io.err << apply::kWrongPassword << "\n";
    return 1;
  }
  if (request.toDhcp) {
    if (!EnableDhcpClient()) {
      io.err << apply::kDhcpFailed << "\n";
      return 1;
    }
    // With --json standard output stays one JSON document.
    (request.json ? io.err : io.out) << apply::kDhcpEnabled << "\n";
    FinalSearch(request, io);
    return 0;
  }
  const int confirmed = SetStaticAddress();
  if (!confirmed) io.err << "quarvex-cli: the recorder did not confirm the new address\n";
  FinalSearch(request, io);
  return confirmed ? 0 : 1;
}

}  // namespace cli
