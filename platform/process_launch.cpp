#include "platform/process_launch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/launcher_platform.h"

extern char** environ;

namespace {

// Failures of starting a program other than the ones the launcher tells apart.
constexpr int kExecAccessDenied = 5;
constexpr int kExecOutOfMemory = 8;
constexpr int kExecGeneralFailure = 31;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualsIgnoringCase(const std::string& text, const char* word) {
  size_t i = 0;
  for (; i < text.size() && word[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return i == text.size() && !word[i];
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ENOENT for a path says nothing of which part is missing; the launcher
// falls back to the URL opener for both, but tells them apart all the same.
int MissingFileResult(const std::string& program) {
  if (program.find('/') == std::string::npos) return kExecFileNotFound;
  const size_t slash = program.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : program.substr(0, slash);
  return IsDirectory(parent) ? kExecFileNotFound : kExecPathNotFound;
}

int ResultOfSpawnError(int error, const std::string& program) {
  const bool bareName = program.find('/') == std::string::npos;
  switch (error) {
    case ENOENT:
      return MissingFileResult(program);
    case ENOTDIR:
      // A name searched on PATH only meets directories of PATH that are not.
      return bareName ? kExecFileNotFound : kExecPathNotFound;
    case ENOEXEC:
      return kExecBadFormat;
    case EACCES:
    case EPERM:
      return kExecAccessDenied;
    case ENOMEM:
    case EAGAIN:
      return kExecOutOfMemory;
    default:
      return kExecGeneralFailure;
  }
}

// The program runs on its own, in a session of its own, with none of the
// finder's descriptors but its output and error, and with the signal
// dispositions a fresh program expects; the finder never waits for it.
int Spawn(const std::vector<std::string>& args, pid_t* pid) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
  if (!error) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (!error) {
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  }
  // glibc reports a failed exec of the child as the result of the call.
  if (!error) error = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Collects the program's exit whenever it comes, so that it leaves no zombie.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread to wait, the exit is collected if it has come already.
    int status = 0;
    waitpid(pid, &status, WNOHANG);
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (!commandLine) return args;
  const char* p = commandLine;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) return args;
    std::string arg;
    bool quoted = false;
    while (*p && (quoted || !IsBlank(*p))) {
      if (*p == '\\') {
        size_t count = 0;
        while (p[count] == '\\') ++count;
        if (p[count] == '"') {
          arg.append(count / 2, '\\');
          p += count;
          if (count % 2 == 1) arg += *p++;  // the quote is literal
        } else {
          arg.append(count, '\\');
          p += count;
        }
      } else if (*p == '"') {
        quoted = !quoted;
        ++p;
      } else {
        arg += *p++;
      }
    }
    args.push_back(std::move(arg));
  }
}

int LaunchCommandLine(const char* commandLine, int /*showState*/) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty() || args[0].empty()) return kExecFileNotFound;
  if (EqualsIgnoringCase(args[0], "explorer")) args[0] = "xdg-open";

  pid_t pid = 0;
  const int error = Spawn(args, &pid);
  if (error) return ResultOfSpawnError(error, args[0]);
  ReapLater(pid);
  return kExecStarted;
}
