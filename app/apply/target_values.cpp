/*
 * Writes the login credentials and address texts into fixed-size fields, clearing each field first
 * so that nothing of a longer earlier value stays behind the new one.
 */
#include "app/apply/target_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/protocol.h"

namespace apply {

void SetLoginCredentials(const std::string& userName, const std::string& password) {
  std::memset(g_targetSettings.userName, 0, sizeof g_targetSettings.userName);
  std::memset(g_targetSettings.password, 0, sizeof g_targetSettings.password);
  // At most size - 1 bytes are copied, which leaves the last zero as the terminator.
  std::memcpy(g_targetSettings.userName, userName.data(),
              std::min(userName.size(), sizeof g_targetSettings.userName - 1));
  std::memcpy(g_targetSettings.password, password.data(),
              std::min(password.size(), sizeof g_targetSettings.password - 1));
}

void StoreDottedOctets(char* field, const int octets[4]) {
  std::memset(field, 0, kAddressTextSize);
  std::snprintf(field, kAddressTextSize, "%d.%d.%d.%d", octets[0], octets[1], octets[2],
                octets[3]);
}

}  // namespace apply
