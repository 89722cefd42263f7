// Starting the user's browser on a recorder's web page.
#pragma once

#include <string>

// The command line that starts the registered browser on "http://address":
// "explorer http://address" when the browser's name contains "IE"
// (case-sensitive), otherwise the browser's registered command, one blank and
// the URL.  A registered command too long to be followed by the URL within
// the command-line buffer counts as unreadable, as if empty.
std::string BrowserCommandLine(const char* address);

// The Configuration button's start: the browser's command line hidden, and
// "explorer http://address" instead when the first start found no file or
// path or a bad format.
void OpenInBrowser(const char* address);

// The double-click's start: "explorer http://address", shown normally, at once.
void OpenWithExplorer(const char* address);
