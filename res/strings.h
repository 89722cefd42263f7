// The string table and the version information.
#pragma once

namespace res {

constexpr int kIdsSocketsInitFailed = 103;
constexpr char kSocketsInitFailed[] = "Windows sockets initialization failed.";

// A string of the table by its identifier; empty for an unknown one.
const char* LoadString(int id);

struct VersionInfo {
  const char* fileVersion;      // "1, 0, 0, 0" as the text entries read
  const char* productVersion;
  const char* companyName;
  const char* productName;
  const char* fileDescription;
  const char* internalName;
  const char* comments;
  const char* legalTrademarks;
  const char* privateBuild;
  const char* specialBuild;
  int language;   // US English
  int codePage;   // Unicode
};

const VersionInfo& Version();
// "1.0.0.0"
const char* DottedVersion();

}  // namespace res
