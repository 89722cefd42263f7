// recorder-sim: simulated recorders on real sockets, for trials of the finder
// in network namespaces.  This file reads the command line and builds the
// fleet; recorder_server.cpp runs the socket loop.

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "protocol/wire_format.h"
#include "sim/recorder.h"
#include "tools/recorder_sim/flood.h"
#include "tools/recorder_sim/recorder_server.h"

namespace {

constexpr int kMaxFleet = 4096;
// A SearchReply must fit one UDP datagram (65507 bytes): 328 bytes before the name.
constexpr size_t kMaxNameLength = 65000;
constexpr int kMaxJunk = 1000;
constexpr uint32_t kMaxDelayMs = 600000;
constexpr uint32_t kMaxLoginWindowMs = 86400000;  // a day
// Credentials are short; the bound keeps a wrong file from being read whole.
constexpr size_t kMaxCredentialLength = 4096;
constexpr uint32_t kMaxFloodSeconds = 3600;
constexpr uint32_t kMaxFloodRate = 10000000;

struct FleetOptions {
  int count = 1;
  std::string address;
  std::string netmask;
  std::string gateway;
  std::string name;
  bool dhcp = false;
  std::string model;
  std::string mac;
  std::string hwVersion;
  std::string fwVersion;
  std::string keyPrefix;
  std::string userName;
  std::string password;
  sim::Misbehaviour misbehaviour;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A MAC address as six two-digit hex octets separated by ':' or '-'.
struct MacForm {
  uint64_t value = 0;  // 48 bits
  char separator = ':';
  bool upper = false;
};

bool ParseMac(const std::string& text, MacForm* form) {
  if (text.size() != 17) return false;
  form->separator = text[2];
  if (form->separator != ':' && form->separator != '-') return false;
  form->value = 0;
  form->upper = false;
  for (int octet = 0; octet < 6; ++octet) {
    int high = HexDigit(text[octet * 3]);
    int low = HexDigit(text[octet * 3 + 1]);
    if (high < 0 || low < 0) return false;
    if (octet < 5 && text[octet * 3 + 2] != form->separator) return false;
    form->upper = form->upper || std::isupper(static_cast<unsigned char>(text[octet * 3])) ||
                  std::isupper(static_cast<unsigned char>(text[octet * 3 + 1]));
    form->value = (form->value << 8) | static_cast<uint64_t>(high * 16 + low);
  }
  return true;
}

std::string FormatMac(const MacForm& form, uint64_t value) {
  std::string text;
  for (int octet = 0; octet < 6; ++octet) {
    char part[3];
    std::snprintf(part, sizeof part, form.upper ? "%02X" : "%02x",
                  static_cast<unsigned>((value >> (8 * (5 - octet))) & 0xff));
    if (octet > 0) text += form.separator;
    text += part;
  }
  return text;
}

// Twelve hex digits: the six opaque DeviceKey bytes.
bool ParseKeyPrefix(const std::string& text, uint64_t* value) {
  if (text.size() != 12) return false;
  *value = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    *value = (*value << 4) | static_cast<uint64_t>(digit);
  }
  return true;
}

std::string KeyPrefixText(const uint8_t prefix[6]) {
  char text[13];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", prefix[0], prefix[1], prefix[2],
                prefix[3], prefix[4], prefix[5]);
  return text;
}

uint32_t AddressValue(const uint8_t bytes[4]) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

std::string AddressText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xff,
                (value >> 8) & 0xff, value & 0xff);
  return text;
}

// The fleet: addresses count up from the first, names get their number, and
// MACs and DeviceKey prefixes count up so that every recorder is distinct.
// An empty error means success.
std::string BuildFleet(const FleetOptions& options, std::vector<sim::Recorder>* fleet) {
  uint8_t first[4];
  if (!sim::DottedToBytes(options.address, first)) return "--address: not an IPv4 address";
  uint64_t lastAddress = static_cast<uint64_t>(AddressValue(first)) + options.count - 1;
  if (lastAddress > 0xffffffffu) {
    return "--fleet: " + std::to_string(options.count) + " addresses from " + options.address +
           " pass 255.255.255.255";
  }
  MacForm mac;
  if (!ParseMac(options.mac, &mac)) return "--mac: not six hex octets such as 00:1c:27:00:00:01";
  if (mac.value + static_cast<uint64_t>(options.count) - 1 > 0xffffffffffffULL) {
    return "--mac: the fleet's MACs pass ff:ff:ff:ff:ff:ff";
  }
  uint64_t key = 0;
  if (!ParseKeyPrefix(options.keyPrefix, &key)) return "--key-prefix: not twelve hex digits";
  if (key + static_cast<uint64_t>(options.count) - 1 > 0xffffffffffffULL) {
    return "--key-prefix: the fleet's key prefixes pass ffffffffffff";
  }

  fleet->clear();
  for (int i = 0; i < options.count; ++i) {
    sim::RecorderSettings settings;
    settings.name = options.count == 1 ? options.name : options.name + " " + std::to_string(i + 1);
    settings.address = AddressText(AddressValue(first) + static_cast<uint32_t>(i));
    settings.netmask = options.netmask;
    settings.gateway = options.gateway;
    settings.dhcp = options.dhcp;
    settings.model = options.model;
    // A single recorder keeps the MAC text exactly as given.
    settings.mac = i == 0 ? options.mac : FormatMac(mac, mac.value + static_cast<uint64_t>(i));
    settings.hwVersion = options.hwVersion;
    settings.fwVersion = options.fwVersion;
    settings.userName = options.userName;
    settings.password = options.password;
    uint64_t prefix = key + static_cast<uint64_t>(i);
    for (int b = 0; b < 6; ++b) {
      settings.keyPrefix[b] = static_cast<uint8_t>(prefix >> (8 * (5 - b)));
    }
    sim::Recorder recorder(settings);
    recorder.misbehaviour() = options.misbehaviour;
    fleet->push_back(std::move(recorder));
  }
  return std::string();
}

// The password is the file's first line without its line ending (LF or
// CR LF); an empty file or an empty first line is the empty password.  The
// error never quotes the file's contents.  An empty error means success.
std::string ReadPasswordFile(const std::string& path, std::string* password) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "--password-file " + path + ": " + std::strerror(errno);
  // Room for the longest password and its CR.
  std::string line;
  int c;
  while (line.size() <= kMaxCredentialLength + 1 && (c = std::fgetc(file)) != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
  }
  const bool failed = std::ferror(file) != 0;
  const int readError = errno;
  std::fclose(file);
  if (failed) return "--password-file " + path + ": " + std::strerror(readError);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxCredentialLength) {
    return "--password-file " + path + ": the password is longer than " +
           std::to_string(kMaxCredentialLength) + " bytes";
  }
  *password = std::move(line);
  return std::string();
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const sim::RecorderSettings defaults;
  FleetOptions fleet;
  fleet.model = defaults.model;
  fleet.mac = defaults.mac;
  fleet.hwVersion = defaults.hwVersion;
  fleet.fwVersion = defaults.fwVersion;
  fleet.keyPrefix = KeyPrefixText(defaults.keyPrefix);
  fleet.userName = defaults.userName;
  std::string passwordFile;
  int verdict = fleet.misbehaviour.verdict;
  recorder_sim::ServerOptions server;
  recorder_sim::FloodOptions flood;
  std::string floodAfter;

  CLI::App app(
      "Runs simulated recorders on real sockets.  They listen on UDP port 13579 as "
      "members of the group 224.0.0.1 and answer every request to the group through the "
      "interface it came in on, so they are found whatever subnet their own (simulated) "
      "address is on.  With --flood it runs no recorders and floods the group instead.",
      "recorder-sim");
  app.footer(
      "Run it inside a network namespace made for the trial: it joins the group on every "
      "interface there that is up and holds an IPv4 address (or on the one --interface-address "
      "names), and serves the recorders' web page over HTTP (see --http-port).  It prints one "
      "line on standard output once it listens, and ends cleanly on SIGTERM or SIGINT.  Exit "
      "status: 0 when ended by a signal, 1 when the socket could not be set up, 2 for bad "
      "arguments (an unreadable --password-file among them).  --flood ends by itself after "
      "--flood-seconds, and prints what it sent when it ends.");
  app.option_defaults()->always_capture_default();

  const CLI::Validator dotted(
      [](std::string& text) {
        uint8_t bytes[4];
        return sim::DottedToBytes(text, bytes) ? std::string()
                                               : "not a dotted IPv4 address: " + text;
      },
      "A.B.C.D");

  app.add_option("--fleet", fleet.count,
                 "How many recorders to run; with more than one, addresses count up from "
                 "--address, names get a number (\"NAME 1\", \"NAME 2\", ...), and MACs and "
                 "DeviceKey prefixes count up")
      ->check(CLI::Range(1, kMaxFleet));
  // Required unless --flood: checked after parsing, in this order.
  CLI::Option* requiredOptions[4];
  requiredOptions[0] = app.add_option("--address", fleet.address,
                                      "IPv4 address of the (first) recorder (required unless "
                                      "--flood)")
                           ->check(dotted);
  requiredOptions[1] = app.add_option("--netmask", fleet.netmask,
                                      "Netmask the recorders report (required unless --flood)")
                           ->check(dotted);
  requiredOptions[2] = app.add_option("--gateway", fleet.gateway,
                                      "Gateway the recorders report (required unless --flood)")
                           ->check(dotted);
  requiredOptions[3] = app.add_option("--name", fleet.name,
                                      "Name of the recorder (the base name of a fleet; required "
                                      "unless --flood)")
      ->check(CLI::Validator(
          [](std::string& text) {
            return text.size() <= kMaxNameLength
                       ? std::string()
                       : "longer than " + std::to_string(kMaxNameLength) + " bytes";
          },
          ""));
  app.add_flag("--dhcp", fleet.dhcp, "Report the DHCP client as on");
  app.add_option("--model", fleet.model, "Model text");
  app.add_option("--mac", fleet.mac,
                 "MAC address text of the (first) recorder, six hex octets separated by ':' "
                 "or '-'");
  app.add_option("--hw", fleet.hwVersion, "Hardware version text");
  app.add_option("--fw", fleet.fwVersion, "Firmware version text");
  app.add_option("--key-prefix", fleet.keyPrefix,
                 "The six opaque DeviceKey bytes of the (first) recorder, as twelve hex digits");
  app.add_option("--user", fleet.userName, "User name a login must carry")
      ->type_name("NAME")
      ->check(CLI::Validator(
          [](std::string& text) {
            return text.size() <= kMaxCredentialLength
                       ? std::string()
                       : "longer than " + std::to_string(kMaxCredentialLength) + " bytes";
          },
          ""));
  CLI::Option* passwordOption =
      app.add_option("--password-file", passwordFile,
                     "File whose first line (without its line ending, at most " +
                         std::to_string(kMaxCredentialLength) +
                         " bytes) is the password a login must carry; the password is never "
                         "printed (default: the empty password)")
          ->type_name("FILE");
  CLI::Option* interfaceOption =
      app.add_option("--interface-address", server.interfaceAddress,
                     "Serve (or flood) only the interface holding this IPv4 address (default: "
                     "every interface that is up, holds an IPv4 address and is not loopback)")
          ->check(dotted);

  sim::Misbehaviour& m = fleet.misbehaviour;
  app.add_option("--delay-ms", m.replyDelayMs, "Milliseconds between a request and its answers")
      ->check(CLI::Range(static_cast<uint32_t>(0), kMaxDelayMs));
  app.add_flag("--answer-twice", m.answerTwice, "Send every answer two times");
  app.add_flag("--wrong-class", m.wrongClassBytes, "Answer with the class bytes 8 and 1");
  app.add_flag("--wrong-type", m.wrongType, "Answer with the type 0x09 instead of 0x08");
  app.add_flag("--wrong-session", m.wrongSession, "Answer with an altered SessionId");
  app.add_option("--truncate", m.truncateTo,
                 "Cut every reply to this many bytes (default -1: whole)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--name-length", m.declaredNameLength,
                 "Name length the reply declares, whatever the name's real length (default 0: "
                 "the real one)");
  app.add_flag("--no-nul", m.textsWithoutNul, "Fill every text field to its width, with no NUL");
  app.add_option("--junk", m.junkDatagrams, "Junk datagrams sent before each answer")
      ->check(CLI::Range(0, kMaxJunk));
  app.add_flag("--silent", m.silent, "Never answer (searches, logins and changes alike)");
  app.add_flag("--refuse-logins", m.refuseLogins,
               "Refuse every login (verdict 0), whatever credentials it carries");
  app.add_option("--verdict", verdict,
                 "Verdict byte of an accepted login, 0 to 255 (128 to 255 read as negative "
                 "numbers; 0 reads as a refusal)")
      ->check(CLI::Range(0, 255));
  app.add_flag("--set-reply-other-address", m.setReplyOtherAddress,
               "Carry out a change but confirm it with an address one above the new one");
  app.add_option("--login-window-ms", m.loginWindowMs,
                 "Milliseconds after an accepted login during which a change is carried out; "
                 "a later change, or one without a login of the same run, gets no answer")
      ->check(CLI::Range(static_cast<uint32_t>(0), kMaxLoginWindowMs));
  app.add_option("--http-port", server.httpPort,
                 "TCP port on which every address of the namespace serves the recorders' web "
                 "page (their names, addresses and models) to GET and HEAD; 0: no page.  A port "
                 "that cannot be bound is warned about on standard error, and the recorders "
                 "answer all the same")
      ->type_name("PORT")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--verbose", server.verbose, "Print one line on standard error per request");

  CLI::Option* floodFlag = app.add_flag(
      "--flood",
      "Run no recorders; flood the group through the served interfaces as fast as one core "
      "sends, with a rotating mix of replies of other sessions (SearchReply, LoginReply, "
      "SetReply with random SessionIds), replies cut short, datagrams of 4097 to 8000 bytes, "
      "random bytes and SearchReplies whose name length says 0xFFFFFFFF");
  CLI::Option* floodSeconds =
      app.add_option("--flood-seconds", flood.seconds,
                     "End the flood (and the process) this many seconds after it started, the "
                     "wait of --flood-after included")
          ->check(CLI::Range(static_cast<uint32_t>(1), kMaxFloodSeconds))
          ->needs(floodFlag);
  const std::map<std::string, uint8_t> requestTypes = {{"search", wire::kSearchRequest},
                                                        {"login", wire::kLoginRequest},
                                                        {"set", wire::kSetRequest}};
  CLI::Option* floodAfterOption =
      app.add_option("--flood-after", floodAfter,
                     "Start the flood only once a request of this kind (search, login or set) "
                     "is heard on the group (default: at once)")
          ->type_name("REQUEST")
          ->check(CLI::IsMember({"search", "login", "set"}))
          ->needs(floodFlag);
  CLI::Option* floodRate =
      app.add_option("--flood-rate", flood.rate,
                     "Datagrams a second (default 0: as fast as one core sends)")
          ->check(CLI::Range(static_cast<uint32_t>(0), kMaxFloodRate))
          ->needs(floodFlag);
  CLI::Option* floodKinds =
      app.add_option("--flood-kinds", flood.kinds,
                     "The kinds of datagram in the mix, separated by commas (default: all)")
          ->type_name("KIND,...")
          ->delimiter(',')
          ->check(CLI::IsMember(recorder_sim::FloodKindNames()))
          ->needs(floodFlag);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::fprintf(stderr, "recorder-sim: %s (see --help)\n", OneLine(e.what()).c_str());
    return recorder_sim::kExitBadArguments;
  }

  if (floodFlag->count() > 0) {
    // Every other option describes recorders, which a flood does not run.
    for (CLI::Option* option : app.get_options()) {
      if (option == floodFlag || option == floodSeconds || option == floodAfterOption ||
          option == floodRate || option == floodKinds || option == interfaceOption ||
          option->count() == 0) {
        continue;
      }
      std::fprintf(stderr,
                   "recorder-sim: %s cannot be used with --flood, which runs no recorders "
                   "(see --help)\n",
                   option->get_name().c_str());
      return recorder_sim::kExitBadArguments;
    }
    flood.interfaceAddress = server.interfaceAddress;
    if (!floodAfter.empty()) flood.afterRequest = requestTypes.at(floodAfter);
    return recorder_sim::RunFlood(flood);
  }
  for (CLI::Option* option : requiredOptions) {
    if (option->count() == 0) {
      std::fprintf(stderr, "recorder-sim: %s is required (see --help)\n",
                   option->get_name().c_str());
      return recorder_sim::kExitBadArguments;
    }
  }

  m.verdict = static_cast<uint8_t>(verdict);
  if (passwordOption->count() > 0) {
    std::string error = ReadPasswordFile(passwordFile, &fleet.password);
    if (!error.empty()) {
      std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
      return recorder_sim::kExitBadArguments;
    }
  }

  std::string error = BuildFleet(fleet, &server.fleet);
  if (!error.empty()) {
    std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
    return recorder_sim::kExitBadArguments;
  }
  return recorder_sim::RunRecorderServer(server);
}
