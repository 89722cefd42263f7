#include "sim/demo_network.h"

namespace sim {

void BuildDemoNetwork(SimNetwork& network) {
  const int office = network.AddLink();
  const int yard = network.AddLink();
  network.AddLocalAddress("192.168.10.5", office);
  network.AddLocalAddress("10.20.0.5", yard);

  RecorderSettings lobby;
  lobby.name = "Lobby NVR";
  lobby.address = "192.168.10.21";
  lobby.netmask = "255.255.255.0";
  lobby.gateway = "192.168.10.1";
  lobby.model = "QX-N804";
  lobby.mac = "00:1c:27:4a:10:21";
  lobby.hwVersion = "HW 1.2";
  lobby.fwVersion = "FW 3.4.1";
  lobby.keyPrefix[5] = 0x21;
  network.AddRecorder(lobby, office).misbehaviour().replyDelayMs = 3;

  // Shipped with a factory address on another subnet: found all the same,
  // since it answers to the group through the link the request came in on.
  RecorderSettings warehouse;
  warehouse.name = "Warehouse NVR";
  warehouse.address = "192.168.1.100";
  warehouse.netmask = "255.255.255.0";
  warehouse.gateway = "192.168.1.1";
  warehouse.model = "QX-N1608";
  warehouse.mac = "00:1c:27:4a:11:64";
  warehouse.hwVersion = "HW 2.0";
  warehouse.fwVersion = "FW 3.2.7";
  warehouse.keyPrefix[5] = 0x64;
  // Its installer changed the password, so changing its address shows the
  // login dialog (user "admin", password "warehouse").
  warehouse.password = "warehouse";
  network.AddRecorder(warehouse, office).misbehaviour().replyDelayMs = 7;

  RecorderSettings gate;
  gate.name = "Gate NVR";
  gate.address = "10.20.0.40";
  gate.netmask = "255.255.0.0";
  gate.gateway = "10.20.0.1";
  gate.dhcp = true;
  gate.model = "QX-N404";
  gate.mac = "00:1c:27:4a:12:28";
  gate.hwVersion = "HW 1.1";
  gate.fwVersion = "FW 3.4.0";
  gate.keyPrefix[5] = 0x28;
  network.AddRecorder(gate, yard).misbehaviour().replyDelayMs = 4;
}

}  // namespace sim
