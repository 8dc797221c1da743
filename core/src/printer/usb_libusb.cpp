// The real USB device operations: libusb on a usbfs node that we open ourselves, so that libusb never scans
// the bus (the device was chosen from sysfs already).
#include "printer/usb.hpp"

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <system_error>
#include <vector>

#include "util/os_error_text.hpp"

namespace morvika::printer {
namespace {

// The USB library's reasons in Turkish (its own texts exist in English and a few other languages only), with
// the library's code for a technician.
std::string_view libusb_reason(int code) {
  switch (code) {
    case LIBUSB_ERROR_IO: return "giriş/çıkış hatası";
    case LIBUSB_ERROR_INVALID_PARAM: return "geçersiz değer";
    case LIBUSB_ERROR_ACCESS: return "erişim izni yok";
    case LIBUSB_ERROR_NO_DEVICE: return "aygıt yok (bağlantısı kesilmiş olabilir)";
    case LIBUSB_ERROR_NOT_FOUND: return "istenen öğe bulunamadı";
    case LIBUSB_ERROR_BUSY: return "aygıt ya da kaynak meşgul";
    case LIBUSB_ERROR_TIMEOUT: return "zaman aşımı";
    case LIBUSB_ERROR_OVERFLOW: return "taşma";
    case LIBUSB_ERROR_PIPE: return "uç nokta durdu";
    case LIBUSB_ERROR_INTERRUPTED: return "sistem çağrısı kesildi";
    case LIBUSB_ERROR_NO_MEM: return "bellek yetmedi";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "bu sistemde desteklenmiyor";
    default: return "bilinmeyen USB hatası";
  }
}

// LIBUSB_ERROR_BUSY, which is -6, gives "aygıt ya da kaynak meşgul (USB hata kodu -6)".
Error libusb_error(int code) {
  return Error(fmt::format("{} (USB hata kodu {})", libusb_reason(code), code));
}

// One libusb context for the process, created on first use without device discovery.
Result<libusb_context*> shared_context() {
  // Openings run on threads of their own, so two printers may arrive here at once; call_once lets
  // one of them initialise while the other waits. The outcome is kept for the life of the process:
  // after a failed start, later calls return the same error without another attempt.
  static std::once_flag once;
  static libusb_context* context = nullptr;
  static int init_error = 0;
  std::call_once(once, [] {
    // Must come before libusb_init: set on a null context, the option becomes a default for
    // contexts created afterwards, and device discovery would otherwise take place during the
    // initialisation itself.
    libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
    init_error = libusb_init(&context);
  });
  if (init_error != 0) return fail(Error("libusb baslatilamadi", libusb_error(init_error)));
  return context;
}

// Reduces libusb's codes to the statuses that UsbPrinter knows, so that nothing outside this
// backend depends on libusb. Codes without a case of their own, such as LIBUSB_ERROR_BUSY, become
// other.
UsbTransferStatus transfer_status(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return UsbTransferStatus::completed;
    case LIBUSB_ERROR_TIMEOUT: return UsbTransferStatus::timed_out;
    case LIBUSB_ERROR_INTERRUPTED: return UsbTransferStatus::cancelled;
    case LIBUSB_ERROR_PIPE: return UsbTransferStatus::stall;
    case LIBUSB_ERROR_NO_DEVICE: return UsbTransferStatus::disconnected;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_OVERFLOW: return UsbTransferStatus::fault;
    default: return UsbTransferStatus::other;
  }
}

// Copies everything needed, so libusb's own descriptor can be freed right after. The order is kept
// because usb_find_bulk_out takes the first match.
UsbConfigDescriptor to_descriptor(const libusb_config_descriptor& config) {
  UsbConfigDescriptor out;
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface& iface = config.interface[i];
    for (int a = 0; a < iface.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = iface.altsetting[a];
      UsbAltSetting setting{alt.bInterfaceNumber, alt.bAlternateSetting, {}};
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        setting.endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
      }
      out.settings.push_back(std::move(setting));
    }
  }
  return out;
}

// Owns both the usbfs file descriptor and the libusb handle wrapped around it, which is why
// copying is deleted: a copy would release and close them a second time.
class LibusbHandle final : public UsbDeviceHandle {
 public:
  LibusbHandle(int fd, libusb_device_handle* handle) : fd_(fd), handle_(handle) {}
  ~LibusbHandle() override {
    // The order matters: releasing needs an open handle, and libusb still uses the file descriptor
    // until libusb_close returns. A wrapped descriptor is not closed by libusb, so that is done
    // here, last.
    if (claimed_) libusb_release_interface(handle_, *claimed_);
    libusb_close(handle_);
    ::close(fd_);
  }
  LibusbHandle(const LibusbHandle&) = delete;
  LibusbHandle& operator=(const LibusbHandle&) = delete;

  Result<UsbConfigDescriptor> config_descriptor(std::optional<std::uint8_t> configuration) override {
    libusb_config_descriptor* config = nullptr;
    libusb_device* device = libusb_get_device(handle_);
    // Asking for the active configuration fails with LIBUSB_ERROR_NOT_FOUND when the device is
    // unconfigured.
    int rc = configuration ? libusb_get_config_descriptor_by_value(device, *configuration, &config)
                           : libusb_get_active_config_descriptor(device, &config);
    if (rc != 0) return fail(libusb_error(rc));
    UsbConfigDescriptor out = to_descriptor(*config);
    libusb_free_config_descriptor(config);
    return out;
  }

  Status detach_kernel_driver(std::uint8_t interface_number) override {
    // Also reports an error, LIBUSB_ERROR_NOT_FOUND, when no kernel driver is bound, so a failure
    // here does not mean that the interface cannot be claimed.
    int rc = libusb_detach_kernel_driver(handle_, interface_number);
    if (rc != 0) return fail(libusb_error(rc));
    return {};
  }

  Status claim_interface(std::uint8_t interface_number) override {
    int rc = libusb_claim_interface(handle_, interface_number);
    if (rc != 0) return fail(libusb_error(rc));
    // Set only after success, so the destructor does not release an interface that was never
    // claimed. One interface per handle is remembered.
    claimed_ = interface_number;
    return {};
  }

  Status set_alt_setting(std::uint8_t interface_number, std::uint8_t alt_setting) override {
    int rc = libusb_set_interface_alt_setting(handle_, interface_number, alt_setting);
    if (rc != 0) return fail(libusb_error(rc));
    return {};
  }

  UsbTransferResult bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                             std::chrono::milliseconds limit) override {
    // libusb takes the length as an int; a larger size would not survive the cast below, so it is
    // refused before anything is sent.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return {UsbTransferStatus::other, 0};
    // libusb takes a mutable buffer for both directions; an OUT transfer only reads it.
    std::vector<unsigned char> buffer(bytes.begin(), bytes.end());
    int transferred = 0;
    // To libusb a timeout of 0 means waiting without end, so a limit of zero or less is raised to
    // 1 ms.
    auto timeout = static_cast<unsigned int>(std::max<std::chrono::milliseconds::rep>(limit.count(), 1));
    int rc =
        libusb_bulk_transfer(handle_, endpoint, buffer.data(), static_cast<int>(buffer.size()), &transferred, timeout);
    // The count is passed on for failures too, since a transfer that timed out may have moved part
    // of its bytes.
    return {transfer_status(rc), static_cast<std::size_t>(std::max(transferred, 0))};
  }

 private:
  int fd_;
  libusb_device_handle* handle_;
  std::optional<std::uint8_t> claimed_;
};

class LibusbBackend final : public UsbBackend {
 public:
  explicit LibusbBackend(std::filesystem::path dev_root) : dev_root_(std::move(dev_root)) {}

  // Until the LibusbHandle takes it over, the file descriptor belongs to this method, so each
  // failure return after the successful open closes it first. From then on the handle's destructor
  // does.
  Result<std::unique_ptr<UsbDeviceHandle>> open(const UsbDeviceInfo& device) override {
    std::filesystem::path node = usb_device_node(dev_root_, device);
    // Transfers through usbfs need write access. O_CLOEXEC keeps the descriptor from programs the
    // process starts, which could otherwise hold the device open.
    int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(Error(os_error_text(errno)));
    auto context = shared_context();
    if (!context) {
      ::close(fd);
      return fail(context.error());
    }
    libusb_device_handle* handle = nullptr;
    // On success the handle refers to the same descriptor and does not own it, so both are handed
    // on together.
    int rc = libusb_wrap_sys_device(*context, static_cast<intptr_t>(fd), &handle);
    if (rc != 0) {
      ::close(fd);
      return fail(libusb_error(rc));
    }
    return std::unique_ptr<UsbDeviceHandle>(std::make_unique<LibusbHandle>(fd, handle));
  }

 private:
  std::filesystem::path dev_root_;
};

}  // namespace

std::shared_ptr<UsbBackend> make_libusb_backend(std::filesystem::path dev_root) {
  return std::make_shared<LibusbBackend>(std::move(dev_root));
}

}  // namespace morvika::printer
