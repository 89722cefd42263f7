/*
 * Serves fixed interface text and version data from constants that live as long as the process.
 */
#include "res/strings.h"

namespace res {

const char* LoadString(int id) {
  switch (id) {
    case kIdsSocketsInitFailed:
      return kSocketsInitFailed;
    default:
      return "";
  }
}

const VersionInfo& Version() {
  static const VersionInfo kVersion = {
      "1, 0, 0, 0", "1, 0, 0, 0", "Vantrel", "Vantrel Quarvex Utility", "Vantrel Quarvex Utility",
      "Quarvex", "", "", "", "", 0x0409, 0x04B0};
  return kVersion;
}

// Must be changed together with the comma-separated versions above.
const char* DottedVersion() { return "1.0.0.0"; }

}  // namespace res
