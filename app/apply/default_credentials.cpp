/*
 * Finds the settings file, parses it with inih and hands what it said to CredentialsFromSettings,
 * which decides what may be used. OnEntry only collects the entries into a SettingsRead. A missing
 * file or an empty path gives the built-in defaults without a warning.
 */
#include "app/apply/default_credentials.h"

#include <ini.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/apply/settings_values.h"
#include "protocol/protocol.h"

namespace apply {

namespace {

// A repeated key overwrites the earlier value. Returning 1 tells inih that the entry was handled;
// 0 would count as an error on its line.
int OnEntry(void* context, const char* section, const char* name, const char* value) {
  auto* parsed = static_cast<SettingsRead*>(context);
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

  SettingsRead parsed;
  struct stat info;
  // Asked of the open file, not of the path, so the mode is that of the very file being parsed.
  // 0600 & 077 is 0 and passes; 0640 & 077 is 040 and does not.
  parsed.passwordPrivate = fstat(fileno(file), &info) == 0 && (info.st_mode & 077) == 0;
  const int error = ini_parse_file(file, OnEntry, &parsed);
  std::fclose(file);
  // One bad line drops the entries that did parse as well: credentials still holds the defaults.
  if (error != 0) {
    *warning = path + ": line " + std::to_string(error) +
               " cannot be read; the default credentials are used.";
    return credentials;
  }
  return CredentialsFromSettings(path, parsed, warning);
}

}  // namespace apply
