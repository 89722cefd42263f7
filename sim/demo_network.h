// The built-in demonstration network: what a newcomer sees with --demo on any
// machine, with no recorder and no network of their own.
#pragma once

#include "sim/sim_network.h"

namespace sim {

// Two local addresses on two links and three recorders: one on the first
// link's subnet, one on another subnet behind the same link, and one with its
// DHCP client on behind the second link.
void BuildDemoNetwork(SimNetwork& network);

}  // namespace sim
