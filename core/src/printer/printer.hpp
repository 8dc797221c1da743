// Printer transports and the choice of a configured printer. A transport takes finished ESC/POS bytes to
// one printer: over USB (usbfs), over TCP, or nowhere but the log (dry run). Transports never retry and
// never log a failure; they return one error whose message is Turkish and whose cause is the system error.
// Building a transport touches no device: USB devices are opened and TCP connections made by write and
// probe only. Calls block their thread (a worker of the pool) and are bounded by the transport's limits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "printer/transport_limits.hpp"
#include "util/result.hpp"

namespace morvika::printer {

class UsbBackend;

class Printer {
 public:
  virtual ~Printer() = default;
  // Completes once every byte was handed to the printer.
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
  // Completes once the printer is reachable.
  virtual Status probe() = 0;
  // "usb", "network" or "dry_run".
  virtual std::string_view kind() const = 0;
};

// What printer_from_config hands to the transports it builds: the time limits, where USB devices are
// enumerated, and the USB device operations. The defaults are the real ones.
struct TransportOptions {
  NetworkLimits network;
  UsbLimits usb;
  std::filesystem::path usb_sysfs_root = kUsbSysfsRoot;
  std::shared_ptr<UsbBackend> usb_backend;  // none: libusb over usbfs
};

// The entry whose target equals `target` exactly, else the first default entry, else the first entry;
// none for an empty list.
std::optional<config::PrinterEntry> printer_entry_find(const std::vector<config::PrinterEntry>& entries,
                                                       std::string_view target);

// A USB vendor or product id in hexadecimal: blanks around it and a leading 0x/0X are removed, an optional
// "+" is allowed, the value must fit in 16 bits.
std::optional<std::uint16_t> parse_usb_id(const std::optional<std::string>& text);

// The transport for a printer configuration; its type word is compared in lower case (blanks kept).
Result<std::unique_ptr<Printer>> printer_from_config(const config::PrinterConfig& config,
                                                     const TransportOptions& options = {});

}  // namespace morvika::printer
