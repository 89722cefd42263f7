#include "platform/desktop_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/launcher_platform.h"

extern char** environ;

namespace {

const char kBrowsersKey[] = "Software\\Clients\\StartMenuInternet";
const char kCommandSuffix[] = "\\shell\\open\\command";

// xdg-settings is a script that may consult the desktop's own tools.  It is
// asked on the window's thread, which does not respond meanwhile, so it gets
// a couple of seconds; one that says nothing by then is as if absent.
constexpr int kXdgSettingsTimeoutMilliseconds = 2000;
constexpr size_t kXdgSettingsOutputLimit = 4096;
// Desktop entries with many translations run to tens of kilobytes; the
// [Desktop Entry] group comes first.
constexpr size_t kEntryReadLimit = 1 << 20;

using Clock = std::chrono::steady_clock;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimmedRight(std::string text) {
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

long MillisecondsLeft(Clock::time_point deadline) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// Output of the program until it closes it, the output limit or the deadline.
std::string ReadUntil(int fd, Clock::time_point deadline) {
  std::string output;
  char chunk[512];
  while (output.size() < kXdgSettingsOutputLimit) {
    const long left = MillisecondsLeft(deadline);
    if (left <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(chunk, static_cast<size_t>(got));
  }
  return output;
}

// The program's exit status once it has ended; one still running at the
// deadline is ended with what it started (its process group) and fails.
bool EndedWell(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (MillisecondsLeft(deadline) <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// What "<program> get default-web-browser" prints on its first line; empty
// when the program is absent, fails, or does not answer in time.
std::string AskXdgSettings(const std::string& program) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "";

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string arg0 = program, arg1 = "get", arg2 = "default-web-browser";
  char* argv[] = {&arg0[0], &arg1[0], &arg2[0], nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (error) {
    close(pipeFds[0]);
    return "";
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kXdgSettingsTimeoutMilliseconds);
  std::string output = ReadUntil(pipeFds[0], deadline);
  close(pipeFds[0]);
  if (!EndedWell(pid, deadline)) return "";
  output = output.substr(0, output.find('\n'));
  // Leading blanks are not part of an id either.
  const size_t first = output.find_first_not_of(" \t");
  return first == std::string::npos ? "" : TrimmedRight(output.substr(first));
}

std::string FirstBrowserCommand(const std::string& browserVariable) {
  return browserVariable.substr(0, browserVariable.find(':'));
}

std::string DefaultBrowser(const DesktopBrowserSources& sources) {
  if (!sources.xdgSettingsProgram.empty()) {
    std::string id = AskXdgSettings(sources.xdgSettingsProgram);
    if (!id.empty()) return id;
  }
  return FirstBrowserCommand(sources.browserVariable);
}

// The file of the desktop entry id under an applications directory; the
// dashes of an id also stand for subdirectories ("kde-foo.desktop" may be
// kde/foo.desktop).  Empty when there is none.
std::string FindEntryFile(const std::string& directory, const std::string& id) {
  if (IsRegularFile(directory + "/" + id)) return directory + "/" + id;
  for (size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
    const std::string sub = directory + "/" + id.substr(0, dash);
    if (!IsDirectory(sub)) continue;
    std::string found = FindEntryFile(sub, id.substr(dash + 1));
    if (!found.empty()) return found;
  }
  return "";
}

// The command of the entry's [Desktop Entry] group; empty when it has no
// Exec line or is marked deleted (Hidden=true).
std::string EntryCommand(const std::string& path) {
  std::ifstream file(path);
  std::string line, exec;
  bool inEntryGroup = false, haveExec = false, hidden = false;
  size_t consumed = 0;
  while (consumed < kEntryReadLimit && std::getline(file, line)) {
    consumed += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      if (inEntryGroup) break;  // the group has ended
      inEntryGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntryGroup || line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = TrimmedRight(line.substr(0, equals));
    size_t start = equals + 1;
    while (start < line.size() && IsBlank(line[start])) ++start;
    const std::string value = line.substr(start);
    if (key == "Exec" && !haveExec) {
      exec = value;
      haveExec = true;
    } else if (key == "Hidden") {
      hidden = TrimmedRight(value) == "true";
    }
  }
  return haveExec && !hidden ? CommandOfExecValue(exec) : "";
}

std::string BrowserCommand(const std::string& name, const DesktopBrowserSources& sources) {
  if (EndsWith(name, ".desktop")) {
    if (name.find('/') != std::string::npos) return "";
    std::vector<std::string> roots{sources.dataHome};
    roots.insert(roots.end(), sources.dataDirs.begin(), sources.dataDirs.end());
    for (const std::string& root : roots) {
      if (root.empty() || root[0] != '/') continue;  // relative data directories are not used
      const std::string file = FindEntryFile(root + "/applications", name);
      // The first one found hides any further down the list.
      if (!file.empty()) return EntryCommand(file);
    }
    return "";
  }
  if (!name.empty() && name == FirstBrowserCommand(sources.browserVariable)) return name;
  return "";
}

// Registry keys are named without regard to case.
bool KeyEquals(const char* key, size_t length, const char* expected) {
  return length == std::strlen(expected) && strncasecmp(key, expected, length) == 0;
}

std::string LookUp(const char* key, const DesktopBrowserSources& sources) {
  const size_t length = std::strlen(key);
  if (KeyEquals(key, length, kBrowsersKey)) return DefaultBrowser(sources);

  const size_t prefix = sizeof kBrowsersKey - 1, suffix = sizeof kCommandSuffix - 1;
  if (length <= prefix + 1 + suffix || !KeyEquals(key, prefix, kBrowsersKey) || key[prefix] != '\\' ||
      !KeyEquals(key + length - suffix, suffix, kCommandSuffix)) {
    return "";
  }
  const std::string name(key + prefix + 1, key + length - suffix);
  if (name.find('\\') != std::string::npos) return "";
  return BrowserCommand(name, sources);
}

std::vector<std::string> SplitDirectoryList(const std::string& list) {
  std::vector<std::string> directories;
  size_t start = 0;
  for (;;) {
    const size_t colon = list.find(':', start);
    directories.push_back(list.substr(start, colon - start));
    if (colon == std::string::npos) return directories;
    start = colon + 1;
  }
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string CommandOfExecValue(const std::string& exec) {
  static const char kFieldCodes[] = "fFuUickdDnNvm";
  std::string command;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '%' && i + 1 < exec.size()) {
      const char code = exec[i + 1];
      if (code == '%') {
        command += '%';
        ++i;
        continue;
      }
      if (std::strchr(kFieldCodes, code)) {
        ++i;
        continue;
      }
    }
    command += exec[i];
  }
  while (!command.empty() && IsBlank(command.back())) command.pop_back();
  return command;
}

DesktopBrowserSources SystemDesktopBrowserSources() {
  DesktopBrowserSources sources;
  sources.xdgSettingsProgram = "xdg-settings";
  sources.browserVariable = Environment("BROWSER");
  sources.dataHome = Environment("XDG_DATA_HOME");
  if (sources.dataHome.empty()) {
    const std::string home = Environment("HOME");
    if (!home.empty()) sources.dataHome = home + "/.local/share";
  }
  std::string dataDirs = Environment("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  sources.dataDirs = SplitDirectoryList(dataDirs);
  return sources;
}

std::string ReadRegistryValue(int root, const char* key, const char* valueName,
                              const DesktopBrowserSources& sources) {
  if (root != kHkeyLocalMachine || !key || (valueName && *valueName)) return "";
  std::string value = LookUp(key, sources);
  // A value is read whole into the buffer or not at all.
  if (value.size() > static_cast<size_t>(kRegistryValueBufferSize - 1)) return "";
  return value.substr(0, value.find('\0'));
}

std::string ReadRegistryValue(int root, const char* key, const char* valueName) {
  return ReadRegistryValue(root, key, valueName, SystemDesktopBrowserSources());
}
