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
#include "app/apply/settings_values.h"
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

  SettingsRead read;
  for (const std::string& section : SectionNames(path)) {
    for (const std::string& key : KeyNames(path, section)) {
      if (SameName(section, "login") && SameName(key, "user")) {
        read.hasUser = true;
      } else if (SameName(section, "login") && SameName(key, "password")) {
        read.hasPassword = true;
      } else if (read.unknown.empty()) {
        read.unknown = section + "." + key;
      }
    }
  }
  bool userCut = false, passwordCut = false;
  if (read.hasUser) read.user = Value(path, "user", &userCut);
  if (read.hasPassword) read.password = Value(path, "password", &passwordCut);
  // A value the buffer cut is too long for either field.
  if (userCut) read.user.assign(kUserNameMax + 1, ' ');
  if (passwordCut) read.password.assign(kPasswordMax + 1, ' ');
  return CredentialsFromSettings(path, read, warning);
}

}  // namespace apply
