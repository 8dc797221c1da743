// Choosing a configured printer and building its transport.
#include "printer/dry_run.hpp"
#include "printer/layout_text.hpp"
#include "printer/network.hpp"
#include "printer/printer.hpp"
#include "printer/usb.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The two passes are deliberate: an entry named exactly `target` wins even when a default stands
// earlier in the list, and a default is looked for only after the whole list has failed to match.
// With duplicates the earliest entry wins in both passes.
std::optional<config::PrinterEntry> printer_entry_find(const std::vector<config::PrinterEntry>& entries,
                                                       std::string_view target) {
  for (const auto& entry : entries) {
    if (entry.target == target) return entry;
  }
  for (const auto& entry : entries) {
    if (entry.is_default) return entry;
  }
  if (entries.empty()) return std::nullopt;
  return entries.front();
}

// Reads a hexadecimal id of 16 bits, with or without 0x. "0x04b8" loses its prefix and then grows
// as 0, 4, 75, 1208. A plus sign is accepted after the prefix but not before it, since the x would
// then fail as a digit.
std::optional<std::uint16_t> parse_usb_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = trim_ws(*text);
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    if (!is_hex_digit(c)) return std::nullopt;
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'B' and 'b' both
    // give 11.
    value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    // Checked after each digit, so leading zeros cost nothing and a long text cannot wrap the
    // 32-bit value back into range.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

Result<std::unique_ptr<Printer>> printer_from_config(const config::PrinterConfig& config,
                                                     const TransportOptions& options) {
  std::string type = lower_text(config.type);
  if (type == "usb") {
    auto vendor = parse_usb_id(config.vid);
    if (!vendor) return fail("USB yazici icin gecerli VID sart (orn. 0x04b8)");
    auto product = parse_usb_id(config.pid);
    if (!product) return fail("USB yazici icin gecerli PID sart (orn. 0x0202)");
    // Reached only with both ids parsed, so a bad configuration fails before a libusb backend is
    // made. A backend given in the options takes precedence.
    auto backend = options.usb_backend ? options.usb_backend : make_libusb_backend();
    return std::unique_ptr<Printer>(
        std::make_unique<UsbPrinter>(*vendor, *product, std::move(backend), options.usb_sysfs_root, options.usb));
  }
  if (type == "network" || type == "tcp") {
    if (!config.address) return fail("network yazici icin 'address' sart");
    return std::unique_ptr<Printer>(std::make_unique<NetworkPrinter>(*config.address, config.port, options.network));
  }
  if (type == "dry_run" || type == "dryrun" || type == "console") {
    return std::unique_ptr<Printer>(std::make_unique<DryRunPrinter>());
  }
  return fail("bilinmeyen yazici tipi: {}", type);
}

}  // namespace morvika::printer
