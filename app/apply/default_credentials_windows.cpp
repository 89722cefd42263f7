// The default credentials on Windows, read with the platform's own reader of
// settings files (GetPrivateProfileStringA).  The file is
// %APPDATA%\quarvex\settings.ini, with the same [login] section as elsewhere.
//
// What differs from the other platforms' reader:
//  - There is no check that the file is private before its password is used:
//    the user's application-data folder is private to that user by its
//    access rights, and a file's own rights are not looked at.
//  - The platform's reader passes over lines it cannot read instead of
//    reporting them, so a malformed line gives no warning; it also removes a
//    pair of quotes around a value.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/apply/default_credentials.h"
#include "protocol/protocol.h"

namespace apply {

namespace {

// Big enough for any password a login can carry, and then some: a value
// that fills it is too long anyway.
constexpr DWORD kValueBufferSize = 8192;

// A list of NUL-terminated names ending with an empty one, as the reader
// gives sections and keys.
std::vector<std::string> SplitNames(const std::vector<char>& buffer, DWORD length) {
  std::vector<std::string> names;
  std::string name;
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] == '\0') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += buffer[i];
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<char> buffer(kValueBufferSize, '\0');
  const DWORD n = GetPrivateProfileSectionNamesA(buffer.data(), kValueBufferSize, path.c_str());
  return SplitNames(buffer, n);
}

std::vector<std::string> KeyNames(const std::string& path, const std::string& section) {
  std::vector<char> buffer(kValueBufferSize, '\0');
  const DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                           kValueBufferSize, path.c_str());
  return SplitNames(buffer, n);
}

// The value, and whether it was cut to the buffer.
std::string Value(const std::string& path, const char* key, bool* cut) {
  std::vector<char> buffer(kValueBufferSize, '\0');
  const DWORD n = GetPrivateProfileStringA("login", key, "", buffer.data(), kValueBufferSize,
                                           path.c_str());
  *cut = n >= kValueBufferSize - 1;
  return std::string(buffer.data(), n);
}

bool SameName(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

}  // namespace

std::string SettingsPath() {
  const char* appData = std::getenv("APPDATA");
  if (appData && *appData) return std::string(appData) + "\\quarvex\\settings.ini";
  return {};
}

Credentials LoadDefaultCredentials(const std::string& path, std::string* warning) {
  Credentials credentials;
  warning->clear();
  if (path.empty()) return credentials;
  // The platform's reader takes a missing file for an empty one; opening it
  // first tells the two apart.
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return credentials;  // no settings: the built-in defaults
  std::fclose(file);

  bool hasUser = false;
  bool hasPassword = false;
  std::string unknown;
  for (const std::string& section : SectionNames(path)) {
    for (const std::string& key : KeyNames(path, section)) {
      if (SameName(section, "login") && SameName(key, "user")) {
        hasUser = true;
      } else if (SameName(section, "login") && SameName(key, "password")) {
        hasPassword = true;
      } else if (unknown.empty()) {
        unknown = section + "." + key;
      }
    }
  }

  std::string notes;
  if (hasUser) {
    bool cut = false;
    const std::string user = Value(path, "user", &cut);
    if (cut || user.size() > kUserNameMax) {
      notes += "the user name is longer than 16 characters and is not used. ";
    } else {
      credentials.userName = user;
    }
  }
  if (hasPassword) {
    bool cut = false;
    const std::string password = Value(path, "password", &cut);
    if (cut || password.size() > kPasswordMax) {
      notes += "the password is longer than " + std::to_string(kPasswordMax) +
               " characters and is not used. ";
    } else {
      credentials.password = password;
    }
  }
  if (!unknown.empty()) notes += "\"" + unknown + "\" is not a setting. ";
  if (!notes.empty()) *warning = path + ": " + notes.substr(0, notes.size() - 1);
  return credentials;
}

const Credentials& DefaultCredentials() {
  static const Credentials loaded = [] {
    std::string warning;
    Credentials c = LoadDefaultCredentials(SettingsPath(), &warning);
    if (!warning.empty()) std::fprintf(stderr, "quarvex: %s\n", warning.c_str());
    return c;
  }();
  return loaded;
}

}  // namespace apply
