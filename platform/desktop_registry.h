// A read-only stand-in for the registry keys that name the user's browser,
// answered from the desktop's own settings:
//
//   Software\Clients\StartMenuInternet            the default browser: its
//       desktop entry id ("firefox-esr.desktop") as xdg-settings tells it,
//       or else the first command of $BROWSER;
//   Software\Clients\StartMenuInternet\<name>\shell\open\command
//       that browser's command: the Exec line of the desktop entry without
//       its field codes, or the $BROWSER command itself.
//
// Only the default value (the empty value name) of these keys under the
// local-machine root exists.  Anything else, anything missing, and a value
// that does not fit the registry buffer (kRegistryValueBufferSize, the NUL
// included) reads as empty text.
#pragma once

#include <string>
#include <vector>

// Where the answers come from.
struct DesktopBrowserSources {
  std::string xdgSettingsProgram;     // run as "<it> get default-web-browser"; empty: not asked
  std::string browserVariable;        // the value of $BROWSER; empty: unset
  std::string dataHome;               // searched first for applications/<id>; empty: skipped
  std::vector<std::string> dataDirs;  // then each of these, in order
};

// The sources of the user running the finder: xdg-settings on PATH, $BROWSER,
// $XDG_DATA_HOME (~/.local/share when unset) and $XDG_DATA_DIRS
// (/usr/local/share:/usr/share when unset).
DesktopBrowserSources SystemDesktopBrowserSources();

std::string ReadRegistryValue(int root, const char* key, const char* valueName,
                              const DesktopBrowserSources& sources);
std::string ReadRegistryValue(int root, const char* key, const char* valueName);

// A desktop entry's Exec value as a command line: the field codes (%u %U %f
// %F %i %c %k and the deprecated %d %D %n %N %v %m) removed, "%%" made "%",
// trailing blanks trimmed.
std::string CommandOfExecValue(const std::string& exec);
