/*
 * Sends documents to a USB printer over a connection that is opened on first use and kept for
 * later calls. Both write and probe go through ensure_open, which has open_device run on a
 * separate thread under a time limit and stores the claimed handle with its endpoint in open_. A
 * write that fails, times out or comes up short drops that handle, so the next call opens the
 * device afresh. open_ has no lock of its own, so calls on one printer must not overlap.
 */
#include <fmt/format.h>

#include <exception>
#include <future>
#include <thread>

#include "printer/usb.hpp"
#include "util/os_error_text.hpp"

namespace morvika::printer {
namespace {

using Opened = UsbPrinter::Opened;

// Steps 1 to 9 of opening: find the device, open it, find the endpoint, claim its interface.
Result<Opened> open_device(std::uint16_t vendor_id, std::uint16_t product_id, UsbBackend& backend,
                           const std::filesystem::path& sysfs_root) {
  // Listed anew at each opening, so a printer that was plugged in again and got another address is
  // still found.
  std::vector<UsbDeviceInfo> devices = TRY(usb_enumerate(sysfs_root));
  auto match = std::find_if(devices.begin(), devices.end(), [&](const UsbDeviceInfo& d) {
    return d.vendor_id == vendor_id && d.product_id == product_id;
  });
  if (match == devices.end()) {
    return fail("USB yazici bulunamadi (VID=0x{:04x} PID=0x{:04x})", vendor_id, product_id);
  }
  // From here on the handle cleans up after itself: whichever step below fails, its destructor
  // releases and closes the device.
  std::unique_ptr<UsbDeviceHandle> handle = TRY_CTX(backend.open(*match), "USB yazici acilamadi");
  UsbConfigDescriptor config = TRY_CTX(handle->config_descriptor(match->configuration), "USB config okunamadi");
  std::optional<UsbBulkOut> out = usb_find_bulk_out(config);
  if (!out) return fail("USB yaziciya bulk OUT endpoint bulunamadi");
  (void)handle->detach_kernel_driver(out->interface_number);
  // The result of the detach is dropped because it also fails when no driver was bound; a driver
  // that really still holds the interface shows up here as a failed claim.
  TRY_CTX(handle->claim_interface(out->interface_number),
          fmt::format("USB interface claim hatasi (iface {})", out->interface_number));
  // Comes after the claim because libusb requires the interface to be claimed first. Setting 0 is
  // the default, so no request is made for it.
  if (out->alt_setting != 0) (void)handle->set_alt_setting(out->interface_number, out->alt_setting);
  return Opened{std::move(handle), out->endpoint};
}

// Runs the opening on a thread of its own and waits at most `limit` for it. A late opening still completes
// in the background; its device is then closed with the dropped result.
Result<Opened> open_within(std::uint16_t vendor_id, std::uint16_t product_id, std::shared_ptr<UsbBackend> backend,
                           std::filesystem::path sysfs_root, std::chrono::milliseconds limit) {
  auto promise = std::make_shared<std::promise<Result<Opened>>>();
  std::future<Result<Opened>> result = promise->get_future();
  // The thread may outlive this call and even the printer, so it captures its own copies and
  // shares ownership of backend and promise; nothing refers to the caller. A future from
  // std::async would not do: its destructor waits for the task, and the limit would have no
  // effect.
  std::thread([promise, vendor_id, product_id, backend = std::move(backend), root = std::move(sysfs_root)] {
    try {
      promise->set_value(open_device(vendor_id, product_id, *backend, root));
    } catch (...) {
      // An exception leaving the thread would end the program; through the promise it reaches
      // result.get() below and becomes an ordinary error.
      promise->set_exception(std::current_exception());
    }
  }).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    return fail("USB acilis timeout ({}s)", limit_seconds_text(limit));
  }
  try {
    return result.get();
  } catch (const std::exception& e) {
    return fail("USB acilis gorevi panikledi: {}", exception_text(e));
  } catch (...) {
    return fail("USB acilis gorevi panikledi: {}", "bilinmeyen istisna");
  }
}

}  // namespace

UsbPrinter::UsbPrinter(std::uint16_t vendor_id, std::uint16_t product_id, std::shared_ptr<UsbBackend> backend,
                       std::filesystem::path sysfs_root, UsbLimits limits)
    : vendor_id_(vendor_id),
      product_id_(product_id),
      backend_(std::move(backend)),
      sysfs_root_(std::move(sysfs_root)),
      limits_(limits) {}

UsbPrinter::~UsbPrinter() = default;

Status UsbPrinter::ensure_open() {
  // After a failed opening open_ stays empty, so each later call tries again and may wait the full
  // opening limit.
  if (open_) return {};
  open_ = TRY(open_within(vendor_id_, product_id_, backend_, sysfs_root_, limits_.open));
  return {};
}

Status UsbPrinter::write(std::span<const std::uint8_t> bytes) {
  TRY(ensure_open());
  UsbTransferResult r = open_->handle->bulk_out(open_->endpoint, bytes, limits_.transfer);
  if (r.status == UsbTransferStatus::timed_out) {
    open_.reset();
    return fail("USB yazma timeout ({}s)", limit_seconds_text(limits_.transfer));
  }
  if (r.status != UsbTransferStatus::completed) {
    open_.reset();
    return fail("USB yazma hatasi: {}", usb_transfer_error_text(r.status));
  }
  // A completed status alone is not enough: 4000 of 4096 bytes moved is still a failure. Bytes the
  // device has already taken are not recalled, so sending the document again can repeat its
  // beginning.
  if (r.transferred < bytes.size()) {
    open_.reset();
    return fail("USB kisa yazim: beklenen {} bayt, aktarilan {} bayt", bytes.size(), r.transferred);
  }
  return {};
}

Status UsbPrinter::probe() {
  TRY(ensure_open());
  // A transfer of no bytes checks that the endpoint answers without giving the printer anything to
  // print, so there is no count to compare afterwards.
  UsbTransferResult r = open_->handle->bulk_out(open_->endpoint, {}, limits_.transfer);
  if (r.status == UsbTransferStatus::timed_out) {
    open_.reset();
    return fail("USB probe timeout ({}s)", limit_seconds_text(limits_.transfer));
  }
  if (r.status != UsbTransferStatus::completed) {
    return fail("USB yazma hatasi: {}", usb_transfer_error_text(r.status));
  }
  return {};
}

}  // namespace morvika::printer
