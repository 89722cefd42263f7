// A stand-in for the user's browser in the Windows end-to-end test: appends
// the command line it was started with to the file that QUARVEX_BROWSER_LOG
// names, so the test can see which program got which URL.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* log = std::getenv("QUARVEX_BROWSER_LOG");
  if (log == nullptr || *log == '\0') return 1;
  FILE* file = std::fopen(log, "ab");
  if (file == nullptr) return 1;
  std::fprintf(file, "%s\n", GetCommandLineA());
  std::fclose(file);
  return 0;
}
