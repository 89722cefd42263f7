/*
 * Turns what a settings file said into credentials and keeps the result for the whole run.
 * CredentialsFromSettings starts from the defaults and judges the user name and the password
 * separately, so one refused value does not cost the other.
 */
#include "app/apply/settings_values.h"

#include <cstdio>

#include "protocol/protocol.h"

namespace apply {

Credentials CredentialsFromSettings(const std::string& path, const SettingsRead& read,
                                    std::string* warning) {
  Credentials credentials;
  std::string notes;
  if (read.hasUser) {
    if (read.user.size() > kUserNameMax) {
      notes += "the user name is longer than 16 characters and is not used. ";
    } else {
      credentials.userName = read.user;
    }
  }
  if (read.hasPassword) {
    if (!read.passwordPrivate) {
      notes += "the file can be read or written by other users, so its password is not used "
               "(make it private: chmod 600). ";
    } else if (read.password.size() > kPasswordMax) {
      notes += "the password is longer than " + std::to_string(kPasswordMax) +
               " characters and is not used. ";
    } else {
      credentials.password = read.password;
    }
  }
  if (!read.unknown.empty()) notes += "\"" + read.unknown + "\" is not a setting. ";
  warning->clear();
  // Each note ends with a space to part it from the next; the last one's is cut off here.
  if (!notes.empty()) *warning = path + ": " + notes.substr(0, notes.size() - 1);
  return credentials;
}

const Credentials& DefaultCredentials() {
  // A local static is initialised on the first call only, so later edits of the file show at the
  // next start.
  static const Credentials loaded = [] {
    std::string warning;
    Credentials c = LoadDefaultCredentials(SettingsPath(), &warning);
    if (!warning.empty()) std::fprintf(stderr, "quarvex: %s\n", warning.c_str());
    return c;
  }();
  return loaded;
}

}  // namespace apply
