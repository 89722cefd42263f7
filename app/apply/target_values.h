// Writing what Apply sends into the process-wide TargetSettings: shared by
// the window and the command line.
#pragma once

#include <string>

namespace apply {

// The credentials of the next login, each whole (the caller has bounded them).
void SetLoginCredentials(const std::string& userName, const std::string& password);

// Four octets as "%d.%d.%d.%d" into a 16-byte field, NUL-filled after the text.
void StoreDottedOctets(char* field, const int octets[4]);

}  // namespace apply
