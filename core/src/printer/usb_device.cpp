// What the USB transport decides by itself: which device, which endpoint, and the words of a failure.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "printer/usb.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

// Sysfs ends its values with a newline; trimming removes it, as parse_number would otherwise
// refuse the text for the leftover character. A file that cannot be opened gives none, one that
// opens but holds nothing gives an empty text.
std::optional<std::string> read_attribute(const std::filesystem::path& dir, const char* name) {
  std::ifstream in(dir / name);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return std::string(trim_ws(text.str()));
}

// The whole text must be one number that fits T: "04b8" in base 16 gives 1208, while "4b8x", or
// "256" for an 8-bit T, gives none. A sign or a "0x" prefix is refused too.
template <class T>
std::optional<T> parse_number(const std::optional<std::string>& text, int base) {
  if (!text || text->empty()) return std::nullopt;
  T value{};
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value, base);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<UsbDeviceInfo> read_device(const std::filesystem::path& dir, std::string name) {
  auto vendor = parse_number<std::uint16_t>(read_attribute(dir, "idVendor"), 16);
  auto product = parse_number<std::uint16_t>(read_attribute(dir, "idProduct"), 16);
  auto bus = parse_number<std::uint32_t>(read_attribute(dir, "busnum"), 10);
  auto address = parse_number<std::uint32_t>(read_attribute(dir, "devnum"), 10);
  // The ids choose the printer, and the bus and device numbers form its usbfs path, so an entry
  // lacking one of them is of no use for opening.
  if (!vendor || !product || !bus || !address) return std::nullopt;
  UsbDeviceInfo device{std::move(name), *vendor, *product, *bus, *address, std::nullopt};
  // Read after the check because it may be absent: an unconfigured device yields none here, and
  // the handle is then asked for the active configuration instead.
  device.configuration = parse_number<std::uint8_t>(read_attribute(dir, "bConfigurationValue"), 10);
  return device;
}

using SysfsEntries = std::vector<std::pair<std::string, std::filesystem::path>>;

// The entries of the sysfs directory in the order the listing returns them.
Result<SysfsEntries> sysfs_entries(const std::filesystem::path& sysfs_root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(sysfs_root, ec);
  SysfsEntries entries;
  // With the error code passed in, a failing step ends the loop instead of throwing. An error
  // halfway fails the whole listing; the entries gathered so far are not returned as if they were
  // complete.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    entries.emplace_back(it->path().filename().string(), it->path());
  }
  if (ec) return fail(Error("USB cihazlari listelenemedi", Error(error_code_text(ec))));
  return entries;
}

// A listed device must have every identifying attribute a device entry has; interface entries lack them.
std::optional<UsbDeviceListing> read_listing(const std::filesystem::path& dir) {
  // These values are only tested for being readable and then dropped. The test is on the optional,
  // not on the number, so a device class of 00 counts as present.
  bool complete = parse_number<std::uint32_t>(read_attribute(dir, "busnum"), 10) &&
                  parse_number<std::uint32_t>(read_attribute(dir, "devnum"), 10) &&
                  parse_number<std::uint16_t>(read_attribute(dir, "bcdDevice"), 16) &&
                  parse_number<std::uint8_t>(read_attribute(dir, "bDeviceClass"), 16) &&
                  parse_number<std::uint8_t>(read_attribute(dir, "bDeviceSubClass"), 16) &&
                  parse_number<std::uint8_t>(read_attribute(dir, "bDeviceProtocol"), 16);
  auto vendor = parse_number<std::uint16_t>(read_attribute(dir, "idVendor"), 16);
  auto product = parse_number<std::uint16_t>(read_attribute(dir, "idProduct"), 16);
  if (!complete || !vendor || !product) return std::nullopt;
  // The three strings are optional: a device that reports no serial number is still listed.
  return UsbDeviceListing{*vendor, *product, read_attribute(dir, "manufacturer"), read_attribute(dir, "product"),
                          read_attribute(dir, "serial")};
}

}  // namespace

Result<std::vector<UsbDeviceListing>> usb_list_devices(const std::filesystem::path& sysfs_root) {
  SysfsEntries entries = TRY(sysfs_entries(sysfs_root));
  std::vector<UsbDeviceListing> devices;
  for (const auto& entry : entries) {
    if (auto device = read_listing(entry.second)) devices.push_back(std::move(*device));
  }
  return devices;
}

std::string usb_id_text(std::uint16_t id) {
  return fmt::format("0x{:04x}", id);
}

Result<std::vector<UsbDeviceInfo>> usb_enumerate(const std::filesystem::path& sysfs_root) {
  SysfsEntries entries = TRY(sysfs_entries(sysfs_root));
  // Pairs compare by name first, and names within one directory are unique, so this is text order:
  // "1-10" comes before "1-2". The opening code takes the first device with matching ids, so of
  // two identical printers the same one is chosen while both stay in their ports.
  std::sort(entries.begin(), entries.end());
  std::vector<UsbDeviceInfo> devices;
  for (auto& [name, path] : entries) {
    if (auto device = read_device(path, name)) devices.push_back(std::move(*device));
  }
  return devices;
}

// Both numbers are padded to three digits, as usbfs names its nodes: bus 1, address 12 gives
// 001/012 under the root.
std::filesystem::path usb_device_node(const std::filesystem::path& dev_root, const UsbDeviceInfo& device) {
  return dev_root / fmt::format("{:03}", device.bus) / fmt::format("{:03}", device.address);
}

std::optional<UsbBulkOut> usb_find_bulk_out(const UsbConfigDescriptor& config) {
  for (const UsbAltSetting& setting : config.settings) {
    for (const UsbEndpointDescriptor& ep : setting.endpoints) {
      // Address 0x02 is OUT and 0x81 is IN. The transfer type sits in the low two bits of the
      // attributes, so the others are masked off before comparing. The match may lie in an
      // alternate setting other than 0, which the caller then has to select.
      bool out = (ep.address & 0x80) == 0;
      bool bulk = (ep.attributes & 0x03) == 0x02;
      if (out && bulk) return UsbBulkOut{setting.interface_number, setting.alt_setting, ep.address};
    }
  }
  return std::nullopt;
}

// The switch has no default, so a compiler that checks enum switches can point out a status added
// later. UsbPrinter deals with completed and timed_out before it asks for these words.
std::string_view usb_transfer_error_text(UsbTransferStatus status) {
  switch (status) {
    case UsbTransferStatus::cancelled: return "aktarım iptal edildi";
    case UsbTransferStatus::stall: return "uç nokta durdu";
    case UsbTransferStatus::disconnected: return "aygıtın bağlantısı kesildi";
    case UsbTransferStatus::fault: return "donanım arızası";
    case UsbTransferStatus::timed_out: return "zaman aşımı";
    case UsbTransferStatus::completed: return "tamamlandı";
    case UsbTransferStatus::other: break;
  }
  return "bilinmeyen aktarım hatası";
}

}  // namespace morvika::printer
