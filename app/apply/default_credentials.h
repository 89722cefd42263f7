// The default credentials every login starts with: the user name "admin" and
// an empty password, unless the user's settings file says otherwise.
//
// The settings file is $XDG_CONFIG_HOME/quarvex/settings.ini (by default
// ~/.config/quarvex/settings.ini), read at start-up and never written:
//
//   [login]
//   user = admin
//   password = secret
//
// A password is taken from it only while the file is private to its owner
// (no read or write access for group or others); otherwise the password is
// ignored with a warning.  The password is never printed, logged or shown.
#pragma once

#include <string>

namespace apply {

struct Credentials {
  std::string userName = "admin";
  std::string password;
};

// The settings file's path; empty when there is no home to find it in.
std::string SettingsPath();

// The default credentials from the file at path (the built-in defaults when
// it does not exist).  Anything in it that cannot be used is described in
// *warning (empty when all was well), and the built-in value stays.
Credentials LoadDefaultCredentials(const std::string& path, std::string* warning);

// The credentials loaded at start-up (from SettingsPath()); warnings go to
// standard error once.
const Credentials& DefaultCredentials();

}  // namespace apply
