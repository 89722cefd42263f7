/*
 * Reads a password from a stream or, with echo off, from the controlling terminal, and drops one
 * trailing carriage return in both cases.
 */
#include "tools/cli/password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace cli {

bool ReadPasswordLine(std::istream& in, std::string* password) {
  if (!std::getline(in, *password)) {
    password->clear();
    return false;
  }
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

bool ReadPasswordFromTerminal(const std::string& prompt, std::string* password) {
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return false;
  }
  termios silent = saved;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Still echoes the newline, so later output starts on a fresh line after Enter.
  silent.c_lflag |= ECHONL;
  if (write(fd, prompt.data(), prompt.size()) < 0 || tcsetattr(fd, TCSAFLUSH, &silent) != 0) {
    close(fd);
    return false;
  }
  password->clear();
  char c;
  bool ok = false;
  // Bounded: a password longer than any login can carry is refused later.
  while (password->size() < 8192) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      ok = true;
      break;
    }
    password->push_back(c);
  }
  // Every way out of the loop ends here, so echo comes back even after end of input or a failed
  // read.
  tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return ok;
}

}  // namespace cli
