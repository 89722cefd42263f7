// Runs one command and prints what it cost: wall time from just before the
// fork to the reaped exit, user plus system CPU time and peak resident set
// of the child, as the kernel accounts them in wait4().
//
//   bench-measure [-o FILE] -- COMMAND [ARGS...]
//
// The child's standard output goes to FILE (default /dev/null), so that the
// figures, one line on standard output, are not mixed with it:
//
//   wall_s=1.043211 cpu_s=0.004000 maxrss_kib=3712 status=0
//
// status is the exit code, or 128 + the signal that ended the child.  Kept to
// the C library on purpose: the runner's own resident pages at fork time are
// a floor under the child's ru_maxrss on Linux, so they are kept few.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

int Usage() {
  std::fprintf(stderr, "usage: bench-measure [-o FILE] -- COMMAND [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* outputPath = "/dev/null";
  int first = 1;
  while (first < argc && std::strcmp(argv[first], "--") != 0) {
    if (std::strcmp(argv[first], "-o") == 0 && first + 1 < argc) {
      outputPath = argv[first + 1];
      first += 2;
    } else {
      return Usage();
    }
  }
  if (first >= argc - 1) return Usage();
  char** command = argv + first + 1;

  int output = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) {
    std::fprintf(stderr, "bench-measure: cannot open %s: %s\n", outputPath, std::strerror(errno));
    return 1;
  }

  const double start = Now();
  pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "bench-measure: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    if (dup2(output, STDOUT_FILENO) < 0) _exit(127);
    execvp(command[0], command);
    std::fprintf(stderr, "bench-measure: cannot run %s: %s\n", command[0], std::strerror(errno));
    _exit(127);
  }
  close(output);

  int status = 0;
  rusage usage{};
  pid_t reaped;
  do {
    reaped = wait4(child, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  const double wall = Now() - start;
  if (reaped < 0) {
    std::fprintf(stderr, "bench-measure: wait4: %s\n", std::strerror(errno));
    return 1;
  }

  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_s=%.6f cpu_s=%.6f maxrss_kib=%ld status=%d\n", wall,
              Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss, code);
  return 0;
}
