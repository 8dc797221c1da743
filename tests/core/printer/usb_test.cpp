/*
 * Checks the USB printer end to end without hardware: a temporary sysfs tree says which devices
 * are plugged in, and a scripted backend plays the device and logs the calls made on it. A write
 * or probe on the printer leads to enumeration, a match on vendor and product id, the opening
 * sequence and then a bulk transfer. Most tests compare the whole log, so the order of the calls
 * and the reuse of an open handle are checked along with the returned errors. The script has to be
 * set before the printer is first used, because opening may run on another thread. Error texts are
 * compared literally as part of the expected behaviour.
 */
#include "printer/usb.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "printer/printer.hpp"
#include "support/temp_dir.hpp"

namespace morvika::printer {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;
using namespace std::chrono_literals;
using morvika::testing::TempDir;
using morvika::testing::write_text;

// A printer's descriptors: interface 0 has only an IN endpoint in its first alternate setting; its second
// alternate setting carries an interrupt OUT endpoint and then the bulk OUT endpoint 0x02.
UsbConfigDescriptor printer_descriptor() {
  // Each endpoint is an address and its attributes: bit 7 of the address means IN, and the low two
  // attribute bits give the type, 2 for bulk and 3 for interrupt. 0x81 fails on direction and 0x03
  // on type, so 0x02 matches first; 0x04 and 0x05 would match too and show that the search stops
  // at the first.
  return {{{0, 0, {{0x81, 0x02}}}, {0, 1, {{0x03, 0x03}, {0x02, 0x02}, {0x04, 0x02}}}, {1, 0, {{0x05, 0x02}}}}};
}

// The device operations as a script: what each call answers, and a log of every call in order.
class FakeUsb : public UsbBackend, public std::enable_shared_from_this<FakeUsb> {
 public:
  // An unset error means that the step succeeds.
  std::optional<Error> open_error;
  std::optional<Error> config_error;
  std::optional<Error> claim_error;
  bool throw_on_open = false;
  UsbConfigDescriptor descriptor = printer_descriptor();
  std::deque<UsbTransferResult> transfers;  // answered in turn; when empty, everything is transferred
  // Holds the payload of each bulk transfer, including empty probes and transfers scripted to
  // fail.
  std::vector<Bytes> written;

  Log log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // The lock is released before the notification, so a woken waiter does not run straight into a
  // held mutex.
  void note(std::string line) {
    {
      std::lock_guard lock(mutex_);
      log_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  // Makes the next openings wait until release().
  void hold_open() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    gate_.notify_all();
  }
  // Returns false if the log is still shorter than `size` after 10 seconds. The predicate is
  // tested before sleeping, so entries logged before the call count and no wake-up is missed.
  bool wait_for_log(std::size_t size) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return log_.size() >= size; });
  }

  Result<std::unique_ptr<UsbDeviceHandle>> open(const UsbDeviceInfo& device) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable gate_;
  std::condition_variable changed_;
  bool held_ = false;
  Log log_;
};

// An opened device whose answers come from the FakeUsb that made it. It shares ownership of that
// object, so a handle still held by a background opening can log its "close" even after a test has
// let go of the backend.
class FakeHandle final : public UsbDeviceHandle {
 public:
  explicit FakeHandle(std::shared_ptr<FakeUsb> usb) : usb_(std::move(usb)) {}
  ~FakeHandle() override { usb_->note("close"); }
  Result<UsbConfigDescriptor> config_descriptor(std::optional<std::uint8_t> configuration) override {
    usb_->note(fmt::format("config {}", configuration ? std::to_string(*configuration) : "active"));
    if (usb_->config_error) return fail(*usb_->config_error);
    return usb_->descriptor;
  }
  Status detach_kernel_driver(std::uint8_t iface) override {
    usb_->note(fmt::format("detach {}", iface));
    // Detaching fails in each test, yet the expected logs go on to "claim": having no kernel
    // driver to detach must not stop the opening.
    return fail("no driver attached");
  }
  Status claim_interface(std::uint8_t iface) override {
    usb_->note(fmt::format("claim {}", iface));
    if (usb_->claim_error) return fail(*usb_->claim_error);
    return {};
  }
  Status set_alt_setting(std::uint8_t iface, std::uint8_t alt) override {
    usb_->note(fmt::format("alt {} {}", iface, alt));
    // Also a refusal that the printer has to tolerate; the logs show the bulk transfer following
    // "alt 0 1".
    return fail("not supported");
  }
  UsbTransferResult bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                             std::chrono::milliseconds limit) override {
    usb_->note(fmt::format("bulk 0x{:02x} {} {}ms", endpoint, bytes.size(), limit.count()));
    // Recorded before the result is chosen, so a payload appears here even when its transfer is
    // then reported as failed or short.
    usb_->written.emplace_back(bytes.begin(), bytes.end());
    if (usb_->transfers.empty()) return {UsbTransferStatus::completed, bytes.size()};
    UsbTransferResult r = usb_->transfers.front();
    usb_->transfers.pop_front();
    return r;
  }

 private:
  std::shared_ptr<FakeUsb> usb_;
};

// Logs first and then waits at the gate, so a test can see an opening that is being held. It
// appends to log_ directly because note() would lock the same non-recursive mutex again. The wait
// gives up the mutex, which lets release() and log() proceed meanwhile. shared_from_this()
// requires the FakeUsb to be owned by a shared_ptr, as it is in the tests here.
Result<std::unique_ptr<UsbDeviceHandle>> FakeUsb::open(const UsbDeviceInfo& device) {
  {
    std::unique_lock lock(mutex_);
    log_.push_back(fmt::format("open {} {:03}/{:03}", device.name, device.bus, device.address));
    changed_.notify_all();
    gate_.wait(lock, [&] { return !held_; });
  }
  if (throw_on_open) throw std::runtime_error("usbfs kayboldu");
  if (open_error) return fail(*open_error);
  return std::unique_ptr<UsbDeviceHandle>(std::make_unique<FakeHandle>(shared_from_this()));
}

// A sysfs tree with the root hub, a keyboard, an interface entry and two printers of the same model.
class UsbSysfs {
 public:
  UsbSysfs() {
    device("usb1", "1d6b", "0002", 1, 1);
    device("1-1", "046d", "c31c", 1, 2);
    std::filesystem::create_directories(dir_ / "1-1:1.0");
    write_text(dir_ / "1-1:1.0" / "bInterfaceClass", "07\n");
    // Created before 1-2 on purpose: the tests expect 1-2 first, so creation order cannot pass for
    // name order. The empty configuration of 1-2 writes a bare newline, which has to read as no
    // value.
    device("1-3", "04b8", "0202", 1, 7, "1");
    device("1-2", "04b8", "0202", 1, 5, "");
  }
  // Writes the attribute files with the trailing newline sysfs gives them. Passing std::nullopt as
  // the configuration leaves that file out, while an empty string creates it with only a newline.
  void device(const std::string& name, const std::string& vid, const std::string& pid, int bus, int devnum,
              std::optional<std::string> configuration = "1") {
    std::filesystem::create_directories(dir_ / name);
    write_text(dir_ / name / "idVendor", vid + "\n");
    write_text(dir_ / name / "idProduct", pid + "\n");
    write_text(dir_ / name / "busnum", std::to_string(bus) + "\n");
    write_text(dir_ / name / "devnum", std::to_string(devnum) + "\n");
    if (configuration) write_text(dir_ / name / "bConfigurationValue", *configuration + "\n");
  }
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
};

class UsbPrinterTest : public ::testing::Test {
 protected:
  UsbPrinter printer(std::uint16_t vid = 0x04B8, std::uint16_t pid = 0x0202, UsbLimits limits = {}) {
    // Takes whatever `usb` points to now, so a test that replaces the backend must do so before
    // calling this.
    return UsbPrinter(vid, pid, usb, sysfs.root(), limits);
  }
  // If an assertion ends a test while openings are held, the thread waiting at the gate would stay
  // there; releasing it lets the opening finish.
  void TearDown() override { usb->release(); }

  std::shared_ptr<FakeUsb> usb = std::make_shared<FakeUsb>();
  UsbSysfs sysfs;
};

TEST_F(UsbPrinterTest, EnumerationReadsDevicesOnlyInNameOrder) {
  auto devices = usb_enumerate(sysfs.root()).value();
  // The hub, the keyboard and the two printers; the entry 1-1:1.0 has no ids and is not counted.
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0].name, "1-1");
  EXPECT_EQ(devices[1].name, "1-2");
  EXPECT_EQ(devices[1].vendor_id, 0x04B8);
  EXPECT_EQ(devices[1].product_id, 0x0202);
  EXPECT_EQ(devices[1].address, 5u);
  EXPECT_EQ(devices[1].configuration, std::nullopt);
  EXPECT_EQ(devices[2].configuration, std::optional<std::uint8_t>(1));
  EXPECT_EQ(devices[3].name, "usb1");
  // Bus 1 and address 7 are each padded to three digits.
  EXPECT_EQ(usb_device_node("/dev/bus/usb", devices[2]), "/dev/bus/usb/001/007");
  // An absent directory is an error and not an empty list.
  auto missing = usb_enumerate(sysfs.root() / "yok");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().chain(),
            "USB cihazlari listelenemedi: böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
}

TEST_F(UsbPrinterTest, TheFirstMatchingDeviceIsOpenedAndItsFirstBulkOutEndpointUsed) {
  UsbPrinter p = printer();
  EXPECT_EQ(p.kind(), "usb");
  ASSERT_TRUE(p.write(Bytes{1, 2, 3}).has_value());
  ASSERT_TRUE(p.write(Bytes{4}).has_value());
  ASSERT_TRUE(p.probe().has_value());
  // One opening serves both writes and the probe, which is a bulk transfer of zero bytes. The
  // configuration is "active" because 1-2 has no configuration value.
  EXPECT_EQ(usb->log(), (Log{"open 1-2 001/005", "config active", "detach 0", "claim 0", "alt 0 1",
                             "bulk 0x02 3 15000ms", "bulk 0x02 1 15000ms", "bulk 0x02 0 15000ms"}));
  EXPECT_EQ(usb->written, (std::vector<Bytes>{{1, 2, 3}, {4}, {}}));
}

TEST_F(UsbPrinterTest, TheAlternateSettingIsLeftAloneWhenItIsZero) {
  usb->descriptor = {{{0, 0, {{0x81, 0x02}}}, {1, 0, {{0x01, 0x02}}}}};
  // Sorts before 1-2 and so becomes the first match; its configuration value 2 must reach the
  // descriptor request as "config 2".
  sysfs.device("1-0", "04b8", "0202", 2, 3, "2");
  UsbPrinter p = printer();
  ASSERT_TRUE(p.write(Bytes{9}).has_value());
  EXPECT_EQ(usb->log(), (Log{"open 1-0 002/003", "config 2", "detach 1", "claim 1", "bulk 0x01 1 15000ms"}));
}

// Each step of the opening fails in turn, and the probe after the failed write must report the
// same error. No payload may reach the device. The last case throws from the backend, which has to
// come back as an error instead of escaping the opening task.
TEST_F(UsbPrinterTest, OpeningFailures) {
  struct Case {
    std::uint16_t pid;
    std::function<void(FakeUsb&)> script;
    std::string error;
  } cases[] = {
      {0x0203, [](FakeUsb&) {}, "USB yazici bulunamadi (VID=0x04b8 PID=0x0203)"},
      {0x0202, [](FakeUsb& u) { u.open_error = Error("Permission denied"); },
       "USB yazici acilamadi: Permission denied"},
      {0x0202, [](FakeUsb& u) { u.config_error = Error("Input/Output Error"); },
       "USB config okunamadi: Input/Output Error"},
      {0x0202,
       [](FakeUsb& u) {
         // One endpoint is bulk but IN, the other is OUT but interrupt, so neither will do.
         u.descriptor = {{{0, 0, {{0x81, 0x02}, {0x01, 0x03}}}}};
       },
       "USB yaziciya bulk OUT endpoint bulunamadi"},
      {0x0202, [](FakeUsb& u) { u.claim_error = Error("Resource busy"); },
       "USB interface claim hatasi (iface 0): Resource busy"},
      {0x0202, [](FakeUsb& u) { u.throw_on_open = true; }, "USB acilis gorevi panikledi: usbfs kayboldu"},
  };
  for (const auto& c : cases) {
    usb = std::make_shared<FakeUsb>();
    c.script(*usb);
    UsbPrinter p = printer(0x04B8, c.pid);
    auto written = p.write(Bytes{1});
    ASSERT_FALSE(written.has_value()) << c.error;
    EXPECT_EQ(written.error().chain(), c.error);
    auto probed = p.probe();
    ASSERT_FALSE(probed.has_value()) << c.error;
    EXPECT_EQ(probed.error().chain(), c.error);
    EXPECT_TRUE(usb->written.empty());
  }
  // No device of that kind: the message names both ids in four lower-case hexadecimal digits.
  usb = std::make_shared<FakeUsb>();
  EXPECT_EQ(printer(0x4B8, 0xA).write(Bytes{1}).error().chain(), "USB yazici bulunamadi (VID=0x04b8 PID=0x000a)");
}

TEST(UsbPrinterAbsent, NoPrinterPluggedIn) {
  TempDir sysfs;
  std::filesystem::create_directories(sysfs / "1-1");
  write_text(sysfs / "1-1" / "idVendor", "046d\n");
  write_text(sysfs / "1-1" / "idProduct", "c31c\n");
  write_text(sysfs / "1-1" / "busnum", "1\n");
  write_text(sysfs / "1-1" / "devnum", "2\n");
  auto usb = std::make_shared<FakeUsb>();
  UsbPrinter p(0x04B8, 0x0202, usb, sysfs.path());
  EXPECT_EQ(p.write(Bytes{1}).error().chain(), "USB yazici bulunamadi (VID=0x04b8 PID=0x0202)");
  EXPECT_EQ(p.probe().error().chain(), "USB yazici bulunamadi (VID=0x04b8 PID=0x0202)");
  // Without a matching id the backend is not called at all.
  EXPECT_TRUE(usb->log().empty());
}

// Each scripted result fails the first write; the queue is then empty, so the second write
// succeeds. A transfer that is "completed" with 2 of 5 bytes counts as a failure too. In the log
// "close" must come before the second "open", since the old handle has to let go of the interface
// before it is claimed again.
TEST_F(UsbPrinterTest, AFailedTransferForgetsTheDeviceAndTheNextCallOpensItAgain) {
  struct Case {
    UsbTransferResult result;
    std::string error;
  } cases[] = {
      {{UsbTransferStatus::completed, 2}, "USB kisa yazim: beklenen 5 bayt, aktarilan 2 bayt"},
      {{UsbTransferStatus::timed_out, 0}, "USB yazma timeout (15s)"},
      {{UsbTransferStatus::stall, 0}, "USB yazma hatasi: uç nokta durdu"},
      {{UsbTransferStatus::disconnected, 0}, "USB yazma hatasi: aygıtın bağlantısı kesildi"},
      {{UsbTransferStatus::cancelled, 0}, "USB yazma hatasi: aktarım iptal edildi"},
      {{UsbTransferStatus::fault, 0}, "USB yazma hatasi: donanım arızası"},
      {{UsbTransferStatus::other, 0}, "USB yazma hatasi: bilinmeyen aktarım hatası"},
  };
  for (const auto& c : cases) {
    usb = std::make_shared<FakeUsb>();
    usb->transfers = {c.result};
    UsbPrinter p = printer();
    auto written = p.write(Bytes{1, 2, 3, 4, 5});
    ASSERT_FALSE(written.has_value()) << c.error;
    EXPECT_EQ(written.error().chain(), c.error);
    ASSERT_TRUE(p.write(Bytes{6}).has_value()) << c.error;
    EXPECT_EQ(usb->log(), (Log{"open 1-2 001/005", "config active", "detach 0", "claim 0", "alt 0 1",
                               "bulk 0x02 5 15000ms", "close", "open 1-2 001/005", "config active", "detach 0",
                               "claim 0", "alt 0 1", "bulk 0x02 1 15000ms"}))
        << c.error;
  }
}

TEST_F(UsbPrinterTest, ProbeForgetsTheDeviceOnlyOnATimeOut) {
  usb->transfers = {{UsbTransferStatus::stall, 0}, {UsbTransferStatus::timed_out, 0}};
  // The first limit bounds the opening, the second each transfer; 2500ms shows up as "2.5s" in the
  // message.
  UsbPrinter p = printer(0x04B8, 0x0202, UsbLimits{15s, 2500ms});
  EXPECT_EQ(p.probe().error().chain(), "USB yazma hatasi: uç nokta durdu");
  EXPECT_EQ(p.probe().error().chain(), "USB probe timeout (2.5s)");
  ASSERT_TRUE(p.probe().has_value());
  Log log = usb->log();
  // The stall keeps the handle, so the second probe reuses it. Its time-out closes that handle,
  // and the third probe opens a new one: two openings, one close, three transfers.
  EXPECT_EQ(std::count(log.begin(), log.end(), "open 1-2 001/005"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "bulk 0x02 0 2500ms"), 3);
}

TEST_F(UsbPrinterTest, AnOpeningThatTakesTooLongIsAbandonedAndItsDeviceClosedWhenItCompletes) {
  usb->hold_open();
  UsbPrinter p = printer(0x04B8, 0x0202, UsbLimits{50ms, 15s});
  EXPECT_EQ(p.write(Bytes{1}).error().chain(), "USB acilis timeout (0.05s)");
  usb->release();
  // The late opening finishes in the background and its result, the claimed device, is dropped.
  ASSERT_TRUE(usb->wait_for_log(6));
  EXPECT_EQ(usb->log(), (Log{"open 1-2 001/005", "config active", "detach 0", "claim 0", "alt 0 1", "close"}));
  ASSERT_TRUE(p.write(Bytes{2}).has_value());
  // Byte 1 of the abandoned write must not turn up later; only the new write is sent.
  EXPECT_EQ(usb->written, (std::vector<Bytes>{{2}}));
}

TEST_F(UsbPrinterTest, DroppingThePrinterClosesTheDevice) {
  {
    UsbPrinter p = printer();
    ASSERT_TRUE(p.write(Bytes{1}).has_value());
    EXPECT_EQ(usb->log().back(), "bulk 0x02 1 15000ms");
  }
  // The inner scope has destroyed the printer, and its handle with it.
  EXPECT_EQ(usb->log().back(), "close");
}

TEST(LibusbBackend, AMissingDeviceNodeCannotBeOpened) {
  TempDir dev;
  UsbSysfs sysfs;
  // The real backend gets an empty device directory, so sysfs lists a matching printer whose node
  // does not exist.
  UsbPrinter p(0x04B8, 0x0202, make_libusb_backend(dev.path()), sysfs.root());
  EXPECT_EQ(p.write(Bytes{1}).error().chain(),
            "USB yazici acilamadi: böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
}

TEST(UsbBulkOut, FirstOutBulkEndpointInDescriptorOrder) {
  EXPECT_EQ(usb_find_bulk_out(printer_descriptor())->endpoint, 0x02);
  EXPECT_EQ(usb_find_bulk_out(printer_descriptor())->alt_setting, 1);
  // 0x86 is bulk but IN and 0x07 is OUT but isochronous, which leaves 0x08 on interface 3.
  EXPECT_EQ(usb_find_bulk_out({{{3, 0, {{0x86, 0x02}, {0x07, 0x01}, {0x08, 0x02}}}}})->interface_number, 3);
  EXPECT_EQ(usb_find_bulk_out({{{0, 0, {{0x81, 0x02}, {0x01, 0x03}}}}}), std::nullopt);
  EXPECT_EQ(usb_find_bulk_out({}), std::nullopt);
}

}  // namespace
}  // namespace morvika::printer
