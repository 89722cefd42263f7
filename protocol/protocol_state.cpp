#include "protocol/protocol.h"

// The one process-wide protocol state.  It lives until the process ends.
NetworkSession g_networkSession;
DeviceList g_deviceList;
TargetSettings g_targetSettings;
