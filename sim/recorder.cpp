#include "sim/recorder.h"

#include <cstdio>
#include <cstring>

#include "protocol/wire_format.h"

namespace sim {

namespace {

void PutText(std::vector<uint8_t>& out, int offset, int width, const std::string& text,
             bool withoutNul) {
  if (withoutNul) {
    // Fill the whole field so that no NUL ends the text inside it.
    for (int i = 0; i < width; ++i) {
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
  uint32_t declared = m.declaredNameLength ? m.declaredNameLength
                                           : static_cast<uint32_t>(nameLength);
  PutLittleEndian32(out, wire::kReplyNameLengthOffset, declared);
  std::memcpy(out.data() + wire::kReplyNameOffset, settings_.name.data(), nameLength);
  if (m.truncateTo >= 0 && static_cast<size_t>(m.truncateTo) < out.size()) {
    out.resize(m.truncateTo);
  }
  return out;
}

std::vector<Datagram> Recorder::HandleRequest(const uint8_t* data, size_t length) {
  std::vector<Datagram> answers;
  const Misbehaviour& m = misbehaviour_;
  if (m.silent || length < static_cast<size_t>(wire::kSearchRequestLength)) return answers;
  if (data[0] != wire::kSearchRequest) return answers;

  for (int i = 0; i < m.junkDatagrams; ++i) {
    // Varied junk: lengths and contents change from one datagram to the next.
    uint32_t n = ++junkCounter_;
    Datagram junk;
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
