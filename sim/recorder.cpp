/*
 * Plays one recorder at the level of raw datagrams: requests come in as bytes, and the replies are
 * returned with a delay for the caller to send. HandleRequest chooses by the first byte between a
 * search, a login and a change of settings. A change needs an accepted login first, with the same
 * session bytes and inside the time window, and it uses that login up. It rewrites settings_, from
 * which later replies and address checks are made. The misbehaviour_ flags bend the replies as
 * they are built.
 */
#include "sim/recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/wire_format.h"

namespace sim {

namespace {

// Without withoutNul at most width - 1 bytes are copied, so a 20-character text in a field of 16
// keeps 15. The NUL and the padding are not written here: they come from the zero-filled buffer of
// the caller.
void PutText(std::vector<uint8_t>& out, int offset, int width, const std::string& text,
             bool withoutNul) {
  if (withoutNul) {
    // Fill the whole field so that no NUL ends the text inside it.
    for (int i = 0; i < width; ++i) {
      // The text repeats until the field is full: "abc" in a field of 8 becomes "abcabcab". An
      // empty text has nothing to repeat, and the modulo would divide by zero, hence the 'X'.
      out[offset + i] = text.empty() ? 'X' : static_cast<uint8_t>(text[i % text.size()]);
    }
    return;
  }
  size_t n = text.size() < static_cast<size_t>(width - 1) ? text.size() : width - 1;
  std::memcpy(out.data() + offset, text.data(), n);
}

void PutLittleEndian32(std::vector<uint8_t>& out, int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Leaves out untouched on failure, and callers rely on that: a buffer they zeroed beforehand still
// reads 0.0.0.0.
bool DottedToBytes(const std::string& text, uint8_t out[4]) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  out[0] = static_cast<uint8_t>(a);
  out[1] = static_cast<uint8_t>(b);
  out[2] = static_cast<uint8_t>(c);
  out[3] = static_cast<uint8_t>(d);
  return true;
}

std::vector<uint8_t> Recorder::BuildSearchReply(const uint8_t* sessionId) const {
  const Misbehaviour& m = misbehaviour_;
  size_t nameLength = settings_.name.size();
  std::vector<uint8_t> out(wire::kReplyNameOffset + nameLength, 0);
  out[0] = m.wrongType ? 0x09 : wire::kSearchReply;
  std::memcpy(out.data() + wire::kSessionIdOffset, sessionId, wire::kSessionIdSize);
  // XOR with a nonzero constant changes this byte whatever it held, so the reply cannot match the
  // session of the request.
  if (m.wrongSession) out[wire::kSessionIdOffset + 2] ^= 0x5A;
  std::memcpy(out.data() + wire::kReplyKeyOffset, settings_.keyPrefix, 6);
  uint8_t address[4] = {0, 0, 0, 0};
  DottedToBytes(settings_.address, address);
  std::memcpy(out.data() + wire::kReplyAddressOffset, address, 4);
  out[wire::kReplyDhcpOffset] = settings_.dhcp ? '1' : '0';
  PutText(out, wire::kReplyNetmaskOffset, wire::kReplyNetworkTextSize, settings_.netmask,
          m.textsWithoutNul);
  PutText(out, wire::kReplyGatewayOffset, wire::kReplyNetworkTextSize, settings_.gateway,
          m.textsWithoutNul);
  out[wire::kReplyFirstClassOffset] = m.wrongClassBytes ? 8 : wire::kFirstClass;
  out[wire::kReplySecondClassOffset] = m.wrongClassBytes ? 1 : wire::kSecondClass;
  PutText(out, wire::kReplyModelOffset, wire::kReplyIdentityTextSize, settings_.model,
          m.textsWithoutNul);
  PutText(out, wire::kReplyMacOffset, wire::kReplyIdentityTextSize, settings_.mac,
          m.textsWithoutNul);
  PutText(out, wire::kReplyHwVersionOffset, wire::kReplyIdentityTextSize, settings_.hwVersion,
          m.textsWithoutNul);
  PutText(out, wire::kReplyFwVersionOffset, wire::kReplyIdentityTextSize, settings_.fwVersion,
          m.textsWithoutNul);
  // Zero means the true length; another value goes into the length field while the name bytes
  // themselves stay as they are.
  uint32_t declared = m.declaredNameLength ? m.declaredNameLength
                                           : static_cast<uint32_t>(nameLength);
  PutLittleEndian32(out, wire::kReplyNameLengthOffset, declared);
  std::memcpy(out.data() + wire::kReplyNameOffset, settings_.name.data(), nameLength);
  // Cutting comes last, so the writes above work on the full buffer. A truncateTo of 0 leaves an
  // empty datagram, and one at or beyond the size changes nothing.
  if (m.truncateTo >= 0 && static_cast<size_t>(m.truncateTo) < out.size()) {
    out.resize(m.truncateTo);
  }
  return out;
}

// Compares ten bytes, the six of the prefix and then the four of the present address. After a
// change of address, requests must therefore carry the new one. The caller checks the length
// first, as this reads data without a bound.
bool Recorder::AddressedToMe(const uint8_t* data) const {
  uint8_t key[10];
  std::memcpy(key, settings_.keyPrefix, 6);
  if (!DottedToBytes(settings_.address, key + 6)) return false;
  return std::memcmp(data + wire::kReplyKeyOffset, key, 10) == 0;
}

// The address is taken from settings_ at the time of the call, so HandleSet, which calls this
// after its change, reports the new address. Bytes not set here stay zero.
std::vector<uint8_t> Recorder::Answer(uint8_t type, const uint8_t* sessionId,
                                      size_t length) const {
  std::vector<uint8_t> out(length, 0);
  out[0] = type;
  std::memcpy(out.data() + wire::kSessionIdOffset, sessionId, wire::kSessionIdSize);
  std::memcpy(out.data() + wire::kReplyKeyOffset, settings_.keyPrefix, 6);
  DottedToBytes(settings_.address, out.data() + wire::kAnswerAddressOffset);
  return out;
}

std::vector<Datagram> Recorder::HandleLogin(const uint8_t* data, size_t length, uint64_t nowMs) {
  if (length < static_cast<size_t>(wire::kLoginRequestFixedLength) || !AddressedToMe(data)) {
    return {};
  }
  // The credential block: user name, 0x55 0xAA, password; bounded by the datagram.
  uint32_t block = 0;
  for (int i = 0; i < 4; ++i) block |= uint32_t{data[wire::kLoginBlockLengthOffset + i]} << (8 * i);
  // The declared block length is capped by what really arrived, so a length that is too large
  // cannot lead the scan past the datagram.
  const size_t end = std::min(length, size_t{wire::kLoginBlockOffset} + block);
  const uint8_t* p = data + wire::kLoginBlockOffset;
  size_t n = end > size_t{wire::kLoginBlockOffset} ? end - wire::kLoginBlockOffset : 0;
  size_t separator = 0;
  while (separator + 1 < n && !(p[separator] == 0x55 && p[separator + 1] == 0xAA)) ++separator;
  bool accepted = false;
  // A pair was found only if the scan stopped before the last byte. For "admin" 0x55 0xAA and no
  // password, n is 7 and separator 5, which leaves a password of 7 - 5 - 2 = 0 bytes.
  if (separator + 1 < n) {
    const std::string user(reinterpret_cast<const char*>(p), separator);
    const std::string password(reinterpret_cast<const char*>(p + separator + 2), n - separator - 2);
    accepted = user == settings_.userName && password == settings_.password;
  }
  if (misbehaviour_.refuseLogins) accepted = false;
  // A refused login still gets a reply, with verdict 0, and does not cancel an earlier accepted
  // one.
  if (accepted) {
    loggedIn_ = true;
    std::memcpy(loginSession_, data + wire::kSessionIdOffset, 6);
    loginAtMs_ = nowMs;
  }
  Datagram reply;
  reply.bytes = Answer(wire::kLoginReply, data + wire::kSessionIdOffset, 32);
  reply.bytes[wire::kLoginVerdictOffset] = accepted ? misbehaviour_.verdict : 0;
  reply.delayMs = misbehaviour_.replyDelayMs;
  return {reply};
}

std::vector<Datagram> Recorder::HandleSet(const uint8_t* data, size_t length, uint64_t nowMs) {
  if (length < static_cast<size_t>(wire::kSetRequestFixedLength) || !AddressedToMe(data)) {
    return {};
  }
  // Only after an accepted login of the same run, not long before.
  if (!loggedIn_ || std::memcmp(loginSession_, data + wire::kSessionIdOffset, 6) != 0 ||
      nowMs - loginAtMs_ > misbehaviour_.loginWindowMs) {
    return {};
  }
  uint8_t newAddress[4];
  if (data[wire::kSetFormOffset] == wire::kSetFormStatic) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t{data[wire::kSetAddressLengthOffset + i]} << (8 * i);
    n = std::min<uint32_t>(n, static_cast<uint32_t>(length - wire::kSetAddressOffset));
    const std::string address(reinterpret_cast<const char*>(data + wire::kSetAddressOffset),
                              std::min<uint32_t>(n, 15));
    // Parsed before any setting is touched, so a bad address leaves the settings and the login as
    // they were.
    if (!DottedToBytes(address, newAddress)) return {};
    auto text = [&](int offset) {
      const char* t = reinterpret_cast<const char*>(data + offset);
      return std::string(t, strnlen(t, 16));
    };
    settings_.address = address;
    settings_.netmask = text(wire::kSetNetmaskOffset);
    settings_.gateway = text(wire::kSetGatewayOffset);
    settings_.dhcp = false;
  } else if (data[wire::kSetFormOffset] == wire::kSetFormDhcp) {
    // A lease from a small pool in its present /24: .200 to .209, never the
    // address it has now.
    if (!DottedToBytes(settings_.address, newAddress)) return {};
    do {
      newAddress[3] = static_cast<uint8_t>(200 + (dhcpLeases_++ % 10));
    } while (std::to_string(newAddress[3]) ==
             settings_.address.substr(settings_.address.rfind('.') + 1));
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", newAddress[0], newAddress[1], newAddress[2],
                  newAddress[3]);
    settings_.address = text;
    settings_.dhcp = true;
  } else {
    return {};
  }
  // One login pays for one change; a second change needs a new login. Requests dropped above do
  // not reach this line and leave the login usable.
  loggedIn_ = false;
  Datagram reply;
  reply.bytes = Answer(wire::kSetReply, data + wire::kSessionIdOffset, 32);
  if (misbehaviour_.setReplyOtherAddress) reply.bytes[wire::kAnswerAddressOffset + 3] += 1;
  reply.delayMs = misbehaviour_.replyDelayMs;
  return {reply};
}

std::vector<Datagram> Recorder::HandleRequest(const uint8_t* data, size_t length,
                                              uint64_t nowMs) {
  std::vector<Datagram> answers;
  const Misbehaviour& m = misbehaviour_;
  if (m.silent || length < static_cast<size_t>(wire::kSearchRequestLength)) return answers;
  // Logins and changes return here, so the junk and the doubled answer below belong to searches
  // alone.
  if (data[0] == wire::kLoginRequest) return HandleLogin(data, length, nowMs);
  if (data[0] == wire::kSetRequest) return HandleSet(data, length, nowMs);
  if (data[0] != wire::kSearchRequest) return answers;

  for (int i = 0; i < m.junkDatagrams; ++i) {
    // Varied junk: lengths and contents change from one datagram to the next.
    uint32_t n = ++junkCounter_;
    Datagram junk;
    // Lengths run from 1 to 600 bytes. The counter lives on between requests: the first junk
    // datagram has 1 + 37 = 38 bytes, the second 75.
    junk.bytes.resize(1 + (n * 37) % 600);
    for (size_t k = 0; k < junk.bytes.size(); ++k) {
      junk.bytes[k] = static_cast<uint8_t>((n * 131 + k * 17) ^ (k >> 3));
    }
    junk.delayMs = m.replyDelayMs;
    answers.push_back(std::move(junk));
  }

  Datagram reply;
  reply.bytes = BuildSearchReply(data + wire::kSessionIdOffset);
  reply.delayMs = m.replyDelayMs;
  answers.push_back(reply);
  if (m.answerTwice) answers.push_back(reply);
  return answers;
}

}  // namespace sim
