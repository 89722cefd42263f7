// What a settings file said, however the platform read it, and what the
// default credentials become from it.  Shared by the platforms' readers.
#pragma once

#include <string>

#include "app/apply/default_credentials.h"

namespace apply {

struct SettingsRead {
  bool hasUser = false;
  bool hasPassword = false;
  std::string user;
  std::string password;
  bool passwordPrivate = true; // false: others may read or write the file
  std::string unknown;         // the first "section.key" that is not a setting
};

// The built-in defaults with what of the settings can be used; *warning says
// what could not (empty when all could).
Credentials CredentialsFromSettings(const std::string& path, const SettingsRead& read,
                                    std::string* warning);

}  // namespace apply
