// USB printers through Linux usbfs. Devices are found in sysfs, opened through their usbfs node, and fed
// one bulk OUT transfer per document on the first bulk OUT endpoint of their active configuration. The
// device operations sit behind UsbBackend (libusb in the program, a fake in tests); the choice of device
// and endpoint, the time limits and the messages are ours and are the same for both.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "printer/printer.hpp"
#include "printer/transport_limits.hpp"
#include "util/result.hpp"

namespace morvika::printer {

// One USB device as sysfs describes it.
struct UsbDeviceInfo {
  std::string name;  // the sysfs entry, e.g. "1-1.4"
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint32_t bus = 0;
  std::uint32_t address = 0;
  std::optional<std::uint8_t> configuration;  // bConfigurationValue; none while unconfigured
};

// The devices under `sysfs_root` (interface entries and unreadable entries skipped), by entry name so that
// the order is stable. "USB cihazlari listelenemedi" with the system error when the directory cannot be read.
Result<std::vector<UsbDeviceInfo>> usb_enumerate(const std::filesystem::path& sysfs_root);

// One USB device as the printer picker lists it: its ids and the strings it reports, trimmed (none when
// unreadable).
struct UsbDeviceListing {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial;
  friend bool operator==(const UsbDeviceListing&, const UsbDeviceListing&) = default;
};

// The devices under `sysfs_root` in the order the directory listing returns them (not sorted). An entry
// without readable bus and device numbers, ids, device release, class, subclass and protocol is skipped.
// "USB cihazlari listelenemedi" with the system error when the directory cannot be read.
Result<std::vector<UsbDeviceListing>> usb_list_devices(const std::filesystem::path& sysfs_root);

// "0x" and four lower-case hexadecimal digits: 1208 gives "0x04b8".
std::string usb_id_text(std::uint16_t id);

// The usbfs node of a device: <dev root>/BBB/DDD.
std::filesystem::path usb_device_node(const std::filesystem::path& dev_root, const UsbDeviceInfo& device);

struct UsbEndpointDescriptor {
  std::uint8_t address = 0;     // bit 7 set: IN
  std::uint8_t attributes = 0;  // & 3 == 2: bulk
};
struct UsbAltSetting {
  std::uint8_t interface_number = 0;
  std::uint8_t alt_setting = 0;
  std::vector<UsbEndpointDescriptor> endpoints;
};
// A configuration's interfaces and their alternate settings in descriptor order.
struct UsbConfigDescriptor {
  std::vector<UsbAltSetting> settings;
};

struct UsbBulkOut {
  std::uint8_t interface_number = 0;
  std::uint8_t alt_setting = 0;
  std::uint8_t endpoint = 0;
};
// The first OUT endpoint of bulk type, searching interfaces and alternate settings in descriptor order.
std::optional<UsbBulkOut> usb_find_bulk_out(const UsbConfigDescriptor& config);

enum class UsbTransferStatus { completed, timed_out, cancelled, stall, disconnected, fault, other };
struct UsbTransferResult {
  UsbTransferStatus status = UsbTransferStatus::completed;
  std::size_t transferred = 0;
};
// The words of a failed transfer inside "USB yazma hatasi: {}".
std::string_view usb_transfer_error_text(UsbTransferStatus status);

// An opened device. Destroying it releases a claimed interface and closes the device.
class UsbDeviceHandle {
 public:
  virtual ~UsbDeviceHandle() = default;
  // The descriptor of the configuration with that value, or of the active one when none is given.
  virtual Result<UsbConfigDescriptor> config_descriptor(std::optional<std::uint8_t> configuration) = 0;
  virtual Status detach_kernel_driver(std::uint8_t interface_number) = 0;
  virtual Status claim_interface(std::uint8_t interface_number) = 0;
  virtual Status set_alt_setting(std::uint8_t interface_number, std::uint8_t alt_setting) = 0;
  // One bulk OUT transfer of all of `bytes` (possibly none), waiting at most `limit`.
  virtual UsbTransferResult bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                     std::chrono::milliseconds limit) = 0;
};

class UsbBackend {
 public:
  virtual ~UsbBackend() = default;
  virtual Result<std::unique_ptr<UsbDeviceHandle>> open(const UsbDeviceInfo& device) = 0;
};

// libusb on the device's usbfs node under `dev_root` (no bus scan of its own).
std::shared_ptr<UsbBackend> make_libusb_backend(std::filesystem::path dev_root = std::filesystem::path(kUsbDevRoot));

class UsbPrinter final : public Printer {
 public:
  UsbPrinter(std::uint16_t vendor_id, std::uint16_t product_id, std::shared_ptr<UsbBackend> backend,
             std::filesystem::path sysfs_root = std::filesystem::path(kUsbSysfsRoot), UsbLimits limits = {});
  ~UsbPrinter() override;

  Status write(std::span<const std::uint8_t> bytes) override;
  Status probe() override;
  std::string_view kind() const override { return "usb"; }

  // The claimed interface with its endpoint, kept from the first successful opening until a failure.
  struct Opened {
    std::unique_ptr<UsbDeviceHandle> handle;
    std::uint8_t endpoint = 0;
  };

 private:
  Status ensure_open();

  std::uint16_t vendor_id_;
  std::uint16_t product_id_;
  std::shared_ptr<UsbBackend> backend_;
  std::filesystem::path sysfs_root_;
  UsbLimits limits_;
  std::optional<Opened> open_;
};

}  // namespace morvika::printer
