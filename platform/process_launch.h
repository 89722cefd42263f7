// Starting a program from a command line, as the launcher hands it over:
// split into arguments by the conventions of that command line, and started
// directly, never through a shell.
#pragma once

#include <string>
#include <vector>

// Blanks and tabs separate arguments; double quotes group blanks into an
// argument and are removed; 2n backslashes before a quote give n backslashes
// and the quote groups, 2n+1 give n backslashes and a literal quote;
// backslashes anywhere else are literal.  "" is an empty argument.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Starts the command line's program with its arguments, without waiting for
// it and with /dev/null for its input.  The program "explorer" (in any case)
// is the desktop's URL opener.  The show state has no meaning here and is
// ignored.  Returns kExecStarted when the program started, kExecFileNotFound
// when its file was not found (or the line is blank), kExecPathNotFound when
// a directory on its path does not exist, kExecBadFormat when the file is
// not a format that can be run, and another value of 31 or less for other
// failures (5 when access is denied).
int LaunchCommandLine(const char* commandLine, int showState);
