#include "app/apply/default_credentials.h"

#include <ini.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/protocol.h"

namespace apply {

namespace {

struct Parsed {
  bool hasUser = false;
  bool hasPassword = false;
  std::string user;
  std::string password;
  std::string unknown;
};

int OnEntry(void* context, const char* section, const char* name, const char* value) {
  auto* parsed = static_cast<Parsed*>(context);
  if (std::strcmp(section, "login") == 0 && std::strcmp(name, "user") == 0) {
    parsed->hasUser = true;
    parsed->user = value;
  } else if (std::strcmp(section, "login") == 0 && std::strcmp(name, "password") == 0) {
    parsed->hasPassword = true;
    parsed->password = value;
  } else if (parsed->unknown.empty()) {
    parsed->unknown = std::string(section) + "." + name;
  }
  return 1;
}

}  // namespace

std::string SettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/quarvex/settings.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/quarvex/settings.ini";
  return {};
}

Credentials LoadDefaultCredentials(const std::string& path, std::string* warning) {
  Credentials credentials;
  warning->clear();
  if (path.empty()) return credentials;
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return credentials;  // no settings: the built-in defaults

  Parsed parsed;
  struct stat info;
  const bool isPrivate = fstat(fileno(file), &info) == 0 && (info.st_mode & 077) == 0;
  const int error = ini_parse_file(file, OnEntry, &parsed);
  std::fclose(file);
  if (error != 0) {
    *warning = path + ": line " + std::to_string(error) +
               " cannot be read; the default credentials are used.";
    return credentials;
  }
  std::string notes;
  if (parsed.hasUser) {
    if (parsed.user.size() > kUserNameMax) {
      notes += "the user name is longer than 16 characters and is not used. ";
    } else {
      credentials.userName = parsed.user;
    }
  }
  if (parsed.hasPassword) {
    if (!isPrivate) {
      notes += "the file can be read or written by other users, so its password is not used "
               "(make it private: chmod 600). ";
    } else if (parsed.password.size() > kPasswordMax) {
      notes += "the password is longer than " + std::to_string(kPasswordMax) +
               " characters and is not used. ";
    } else {
      credentials.password = parsed.password;
    }
  }
  if (!parsed.unknown.empty()) notes += "\"" + parsed.unknown + "\" is not a setting. ";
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
