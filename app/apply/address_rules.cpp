/*
 * Checks the octets of an IP address, netmask or gateway against a table of inclusive bounds, one
 * row per kind and one column per octet, and recognises 127.0.0.1. It touches no shared state and
 * shows nothing itself; the caller decides what to do with a refusal.
 */
#include "app/apply/address_rules.h"

namespace apply {

namespace {

struct Rule {
  int low;
  int high;
  const char* message;
};

// Per octet only: a netmask need not be contiguous, and the 2nd and 3rd
// octets of an IP address may not be 255.
const Rule kRules[3][4] = {
    {{1, 254, "Invalid IP address in 1st digit. It should be 1-254."},
     {0, 254, "Invalid IP address in 2nd digit. It should be 0-254."},
     {0, 254, "Invalid IP address in 3rd digit. It should be 0-254."},
     {1, 254, "Invalid IP address in 4th digit. It should be 1-254."}},
    {{1, 255, "Invalid subnet mask address in 1st digit. It should be 1-255."},
     {0, 255, "Invalid subnet mask address in 2nd digit. It should be 0-255."},
     {0, 255, "Invalid subnet mask address in 3rd digit. It should be 0-255."},
     {0, 254, "Invalid subnet mask address in 4th digit. It should be 0-254."}},
    {{1, 255, "Invalid gateway IP address in 1st digit. It should be 1-255."},
     {0, 255, "Invalid gateway IP address in 2nd digit. It should be 0-255."},
     {0, 255, "Invalid gateway IP address in 3rd digit. It should be 0-255."},
     {1, 254, "Invalid gateway IP address in 4th digit. It should be 1-254."}},
};

}  // namespace

bool CheckAddressRange(int kind, const int octets[4], RangeRefusal* refusal) {
  // An unknown kind would index outside kRules. It is refused without writing *refusal, so a field
  // and a message are there only after an octet has failed.
  if (kind < kIpAddressKind || kind > kGatewayKind) return false;
  for (int k = 0; k < 4; ++k) {
    // Kinds count from 1 and rows from 0: kNetmaskKind (2) reads row 1.
    const Rule& rule = kRules[kind - 1][k];
    if (octets[k] < rule.low || octets[k] > rule.high) {
      if (refusal) *refusal = {k, rule.message};
      return false;
    }
  }
  return true;
}

bool IsRefusedLoopback(const int octets[4]) {
  return octets[0] == 127 && octets[1] == 0 && octets[2] == 0 && octets[3] == 1;
}

}  // namespace apply
