// The datagrams a flood is made of, the same whatever sockets send them.
// Only the flood's own files include this.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/wire_format.h"

namespace recorder_sim {
namespace flood_mix {

enum Kind {
  kForeignSearchReply,
  kForeignLoginReply,
  kForeignSetReply,
  kTruncatedReply,
  kOversized,
  kRandomBytes,
  kHugeNameLength,
  kKinds
};

// What the summary calls each kind.
inline const char* const kKindDescriptions[kKinds] = {
    "search replies of other sessions",
    "login replies of other sessions",
    "set replies of other sessions",
    "truncated replies",
    "oversized datagrams (4097 to 8000 bytes)",
    "random datagrams",
    "search replies with name length 0xFFFFFFFF",
};

// Datagrams made in advance and sent in turn: making each one afresh would
// cost more than sending it.  One slot is remade after every batch, so the
// mix keeps changing.
constexpr int kPoolSize = 1024;
// Datagrams sent in one batch (one sendmmsg call where the platform has it).
constexpr int kBatch = 64;
constexpr size_t kLongestOversized = 8000;
// How much of each reply the finder reads: a SearchReply's 328 bytes before
// the name, a LoginReply to its verdict (byte 28), a SetReply to the end of
// its address (byte 20).
constexpr size_t kSearchReplyFixedLength = wire::kReplyNameOffset;
constexpr size_t kLoginReplyReadLength = wire::kLoginVerdictOffset + 1;
constexpr size_t kSetReplyReadLength = wire::kAnswerAddressOffset + 4;
// Datagrams read per wake-up while waiting for the starting request.
constexpr int kReadsPerWakeUp = 64;
constexpr size_t kReadBufferSize = 65536;

// xorshift64*: fast and good enough to vary a flood.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ULL) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  void Fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
  }

 private:
  uint64_t state_;
};

inline void PutText(std::vector<uint8_t>& out, size_t offset, const char* text) {
  std::memcpy(out.data() + offset, text, std::strlen(text));
}

// The common start of a reply of another session: type, a random SessionId
// (its last four bytes zero, as the finder makes its own), a random DeviceKey
// whose last four bytes are the (random) recorder address.  The chance that
// six random bytes equal the finder's is 2^-48 per datagram.
inline void PutForeignHeader(std::vector<uint8_t>& out, uint8_t type, Random& random) {
  out[0] = type;
  random.Fill(out.data() + wire::kSessionIdOffset, wire::kSessionMatchSize);
  random.Fill(out.data() + wire::kReplyKeyOffset, wire::kDeviceKeySize);
}

// A SearchReply of another session that the finder would take if only its
// SessionId were right: the class bytes 1 and 8, plausible texts.
inline std::vector<uint8_t> ForeignSearchReply(Random& random, size_t nameLength) {
  std::vector<uint8_t> out(kSearchReplyFixedLength + nameLength, 0);
  PutForeignHeader(out, wire::kSearchReply, random);
  out[wire::kReplyDhcpOffset] = random.Below(2) ? '1' : '0';
  PutText(out, wire::kReplyNetmaskOffset, "255.255.255.0");
  PutText(out, wire::kReplyGatewayOffset, "10.0.0.1");
  out[wire::kReplyFirstClassOffset] = wire::kFirstClass;
  out[wire::kReplySecondClassOffset] = wire::kSecondClass;
  PutText(out, wire::kReplyModelOffset, "Impostor");
  PutText(out, wire::kReplyMacOffset, "02:00:00:00:00:00");
  PutText(out, wire::kReplyHwVersionOffset, "HW 0");
  PutText(out, wire::kReplyFwVersionOffset, "FW 0");
  for (int i = 0; i < 4; ++i) {
    out[wire::kReplyNameLengthOffset + i] = static_cast<uint8_t>(nameLength >> (8 * i));
  }
  for (size_t i = 0; i < nameLength; ++i) {
    out[kSearchReplyFixedLength + i] = static_cast<uint8_t>('a' + random.Below(26));
  }
  return out;
}

// A LoginReply or SetReply of another session, as long as recorders make
// them; a LoginReply accepts.
inline std::vector<uint8_t> ForeignAnswer(Random& random, uint8_t type) {
  std::vector<uint8_t> out(32, 0);
  PutForeignHeader(out, type, random);
  if (type == wire::kLoginReply) out[wire::kLoginVerdictOffset] = 1;
  return out;
}

inline std::vector<uint8_t> MakeDatagram(Kind kind, Random& random) {
  static const uint8_t kReplyTypes[3] = {wire::kSearchReply, wire::kLoginReply,
                                         wire::kSetReply};
  switch (kind) {
    case kForeignSearchReply:
      return ForeignSearchReply(random, random.Below(33));
    case kForeignLoginReply:
      return ForeignAnswer(random, wire::kLoginReply);
    case kForeignSetReply:
      return ForeignAnswer(random, wire::kSetReply);
    case kTruncatedReply: {
      // Cut before the last byte the finder reads of its type.
      const uint8_t type = kReplyTypes[random.Below(3)];
      std::vector<uint8_t> out = type == wire::kSearchReply ? ForeignSearchReply(random, 0)
                                                            : ForeignAnswer(random, type);
      const size_t readLength = type == wire::kSearchReply ? kSearchReplyFixedLength
                                : type == wire::kLoginReply ? kLoginReplyReadLength
                                                            : kSetReplyReadLength;
      out.resize(random.Below(readLength));  // 0 to readLength - 1 bytes
      return out;
    }
    case kOversized: {
      const size_t length = wire::kMaxDatagram + 1 +
                            random.Below(kLongestOversized - wire::kMaxDatagram);
      std::vector<uint8_t> out = ForeignSearchReply(random, 0);
      out.resize(length);
      random.Fill(out.data() + kSearchReplyFixedLength, length - kSearchReplyFixedLength);
      out[0] = kReplyTypes[random.Below(3)];
      return out;
    }
    case kRandomBytes: {
      std::vector<uint8_t> out(1 + random.Below(wire::kMaxDatagram));
      random.Fill(out.data(), out.size());
      while (out[0] == wire::kSearchRequest || out[0] == wire::kLoginRequest ||
             out[0] == wire::kSetRequest) {
        out[0] = random.Byte();
      }
      return out;
    }
    case kHugeNameLength: {
      // As long as a receive takes, so that the finder reads it whole.
      const size_t nameBytes = random.Below(wire::kMaxDatagram - kSearchReplyFixedLength + 1);
      std::vector<uint8_t> out = ForeignSearchReply(random, nameBytes);
      std::memset(out.data() + wire::kReplyNameLengthOffset, 0xFF, 4);
      return out;
    }
    case kKinds:
      break;
  }
  return std::vector<uint8_t>(1, 0);
}


// How many datagrams may go now so that, from the flood's start, no more
// than rate a second have gone: at most kBatch; 0 when the next is not due
// yet (it is due at *dueAt, nanoseconds on the same clock).
inline int DueBatch(uint32_t rate, int64_t startNanoseconds, int64_t nowNanoseconds,
                    uint64_t handed, int64_t* dueAt) {
  if (rate == 0) return kBatch;
  // In microseconds, so that an hour at the highest rate cannot overflow.
  const uint64_t due =
      static_cast<uint64_t>((nowNanoseconds - startNanoseconds) / 1000) * rate / 1000000 + 1;
  if (due <= handed) {
    *dueAt = startNanoseconds + static_cast<int64_t>(handed * 1000000 / rate) * 1000;
    return 0;
  }
  return due - handed < static_cast<uint64_t>(kBatch) ? static_cast<int>(due - handed) : kBatch;
}

inline const char* RequestName(uint8_t type) {
  switch (type) {
    case wire::kSearchRequest:
      return "SearchRequest";
    case wire::kLoginRequest:
      return "LoginRequest";
    case wire::kSetRequest:
      return "SetRequest";
    default:
      return "request";
  }
}

}  // namespace flood_mix
}  // namespace recorder_sim
