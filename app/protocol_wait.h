// Every call from the window into the protocol (search, login, address
// change) passes through here, so how the window behaves while it waits for
// the network can change in one place.  Today the call runs straight through
// on the user-interface thread, which blocks meanwhile.
#pragma once

#include <functional>

void WaitForProtocol(const std::function<void()>& call);
