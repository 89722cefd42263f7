// One simulated recorder: its settings and what it answers to each request.
// The same model serves the in-process simulated network and the
// recorder-sim program on real sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct RecorderSettings {
  std::string name = "Recorder";
  std::string address = "192.168.0.20";
  std::string netmask = "255.255.255.0";
  std::string gateway = "192.168.0.1";
  bool dhcp = false;
  std::string model = "QX-N804";
  std::string mac = "00:1c:27:00:00:01";
  std::string hwVersion = "HW 1.2";
  std::string fwVersion = "FW 3.4.1";
  // The first six DeviceKey bytes, opaque to the finder.
  uint8_t keyPrefix[6] = {0x51, 0x58, 0x00, 0x00, 0x00, 0x01};
  // The credentials a login must carry.
  std::string userName = "admin";
  std::string password;
};

// Ways a recorder can misbehave, for tests that show what the finder does then.
struct Misbehaviour {
  uint32_t replyDelayMs = 1;      // how long after the request it answers
  bool answerTwice = false;       // each answer is sent two times
  bool wrongClassBytes = false;   // bytes 56/57 read 8 and 1
  bool wrongType = false;         // type 0x09 instead of 0x08
  bool wrongSession = false;      // SessionId bytes 1 to 6 altered
  int truncateTo = -1;            // cut each reply to this many bytes (-1: whole)
  uint32_t declaredNameLength = 0;  // when nonzero, L says this however long the name is
  bool textsWithoutNul = false;   // every text field filled to its width, no NUL
  int junkDatagrams = 0;          // junk datagrams sent before each answer
  bool silent = false;            // never answers
  bool refuseLogins = false;      // every login gets verdict 0
  uint8_t verdict = 1;            // the verdict byte of an accepted login
  bool setReplyOtherAddress = false;  // a SetReply names an address one above the new one
  uint32_t loginWindowMs = 30000; // how long an accepted login allows a change
};

struct Datagram {
  std::vector<uint8_t> bytes;
  uint32_t delayMs = 0;  // after the request
};

class Recorder {
 public:
  Recorder() = default;
  explicit Recorder(RecorderSettings settings) : settings_(std::move(settings)) {}

  RecorderSettings& settings() { return settings_; }
  const RecorderSettings& settings() const { return settings_; }
  Misbehaviour& misbehaviour() { return misbehaviour_; }

  // The datagrams this recorder sends to the group in answer to one request
  // that arrived at nowMs (any monotonic clock in milliseconds).
  std::vector<Datagram> HandleRequest(const uint8_t* data, size_t length, uint64_t nowMs = 0);

  // A well-formed SearchReply to a request carrying these ten SessionId bytes.
  std::vector<uint8_t> BuildSearchReply(const uint8_t* sessionId) const;

 private:
  std::vector<Datagram> HandleLogin(const uint8_t* data, size_t length, uint64_t nowMs);
  std::vector<Datagram> HandleSet(const uint8_t* data, size_t length, uint64_t nowMs);
  bool AddressedToMe(const uint8_t* data) const;
  std::vector<uint8_t> Answer(uint8_t type, const uint8_t* sessionId, size_t length) const;

  RecorderSettings settings_;
  Misbehaviour misbehaviour_;
  uint32_t junkCounter_ = 0;
  // The last accepted login: its SessionId bytes and when it came.
  bool loggedIn_ = false;
  uint8_t loginSession_[6] = {0, 0, 0, 0, 0, 0};
  uint64_t loginAtMs_ = 0;
  int dhcpLeases_ = 0;
};

// Four bytes, first octet first, from a dotted text; false when it is not one.
bool DottedToBytes(const std::string& text, uint8_t out[4]);

}  // namespace sim
