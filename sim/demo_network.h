// The built-in demonstration network: what a newcomer sees with --demo on any
// machine, with no recorder and no network of their own.
#pragma once

#include "sim/sim_network.h"

namespace sim {

// Two local addresses on two links and three recorders: one on the first
// link's subnet, one on another subnet behind the same link, and one with its
// DHCP client on behind the second link.  Logins take the user "admin" with
// an empty password, except on the one on another subnet, whose password is
// "warehouse": changing its address shows the login dialog.
void BuildDemoNetwork(SimNetwork& network);

}  // namespace sim
