// Reading a password on Windows: the console's echo is switched off with
// SetConsoleMode for the time of the question.

#include <windows.h>

#include "tools/cli/password_input.h"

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
  // The console itself, even when standard input or output are redirected.
  const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  const HANDLE output = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
  DWORD saved = 0;
  if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved)) {
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    CloseHandle(input);
    return false;
  }
  DWORD written = 0;
  const DWORD silent = (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  if (!WriteConsoleA(output, prompt.data(), static_cast<DWORD>(prompt.size()), &written,
                     nullptr) ||
      !SetConsoleMode(input, silent)) {
    CloseHandle(output);
    CloseHandle(input);
    return false;
  }
  password->clear();
  bool ok = false;
  // Bounded: a password longer than any login can carry is refused later.
  while (password->size() < 8192) {
    char c;
    DWORD n = 0;
    if (!ReadConsoleA(input, &c, 1, &n, nullptr) || n == 0) break;
    if (c == '\n') {
      ok = true;
      break;
    }
    password->push_back(c);
  }
  SetConsoleMode(input, saved);
  WriteConsoleA(output, "\r\n", 2, &written, nullptr);  // the Enter that was not echoed
  CloseHandle(output);
  CloseHandle(input);
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return ok;
}

}  // namespace cli
