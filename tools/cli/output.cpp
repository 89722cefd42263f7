/*
 * Prints the local address table and the list of found recorders, each either as text or as
 * indented JSON. Both printers only read global state that the network session and the latest
 * search have filled, so they must run after those. Text from recorders is escaped before it is
 * written, by one rule for JSON and another for the terminal, and the device table is collected
 * whole first because column widths depend on every row.
 */
#include "tools/cli/output.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "protocol/protocol.h"
#include "tools/cli/text_escape.h"

namespace cli {

namespace {

nlohmann::ordered_json NodeToJson(const DeviceNode& node) {
  return {{"name", EscapeInvalidUtf8(node.name)},
          {"address", EscapeInvalidUtf8(node.address)},
          {"netmask", EscapeInvalidUtf8(node.netmask)},
          {"gateway", EscapeInvalidUtf8(node.gateway)},
          {"dhcp", EscapeInvalidUtf8(node.dhcp)},
          {"model", EscapeInvalidUtf8(node.model)},
          {"mac", EscapeInvalidUtf8(node.mac)},
          {"hwVersion", EscapeInvalidUtf8(node.hwVersion)},
          {"fwVersion", EscapeInvalidUtf8(node.fwVersion)},
          {"ifaceIndex", node.ifaceIndex},
          {"key", HexBytes(node.key, sizeof node.key)}};
}

// Display width in code points: escaped texts are valid UTF-8.
size_t DisplayWidth(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes, which have the form 10xxxxxx. For é,
  // bytes C3 A9, C3 counts and A9 does not, giving 1.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  // The first row sets the number of columns, so rows must not be empty and no row may be longer
  // than the first.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Two spaces part the columns; the last one gets no padding.
      if (c + 1 < row.size()) line += std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    out << line << "\n";
  }
}

}  // namespace

void PrintInterfaces(std::ostream& out, bool json) {
  const LocalAddressTable& table = g_networkSession.addressTable;
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < table.entryCount; ++i) {
      list.push_back({{"index", i}, {"address", table.entries[i]}});
    }
    out << list.dump(2) << "\n";
    return;
  }
  for (int i = 0; i < table.entryCount; ++i) out << i << " " << table.entries[i] << "\n";
}

void PrintDevices(std::ostream& out, bool json) {
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DeviceNode* node = g_deviceList.head; node; node = node->next) {
      list.push_back(NodeToJson(*node));
    }
    out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Name", "IP", "Netmask", "Gateway", "DHCP", "Model", "MAC"});
  for (const DeviceNode* node = g_deviceList.head; node; node = node->next) {
    // DHCP shows as on only when the text begins with '1'; JSON prints the text itself.
    rows.push_back({EscapeForTerminal(node->name), EscapeForTerminal(node->address),
                    EscapeForTerminal(node->netmask), EscapeForTerminal(node->gateway),
                    node->dhcp[0] == '1' ? "on" : "off", EscapeForTerminal(node->model),
                    EscapeForTerminal(node->mac)});
  }
  PrintTable(out, rows);
}

}  // namespace cli
