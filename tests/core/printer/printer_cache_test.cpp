/*
 * Checks how the cache reuses, replaces and drops transports, and how prints wait for one another,
 * with fake printers in place of devices. The fixture's builder makes numbered FakePrinter objects
 * that share one Recorder, so the write log shows which transport carried which byte. The
 * concurrent tests freeze a write by holding its byte, act from another thread or after a time
 * limit, and then release it with hold(-1). The last test has a cache of its own that captures the
 * raw bytes.
 */
#include "printer/printer_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace morvika::printer {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A transport that records what it was given and whether two writes ever overlapped; the write of the
// byte `held` is held until the test lets it go.
struct Recorder {
  // Guards the fields below while prints run on other threads. Tests touch fail_next and
  // most_inside without it only when no print is in progress.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> writes;  // "<transport>:<first byte>"
  int inside = 0;
  int most_inside = 0;
  int builds = 0;
  // Byte values run from 0 to 255, so -1 matches no write that carries data.
  int held = -1;
  bool holding = false;
  bool fail_next = false;
};

class FakePrinter final : public Printer {
 public:
  FakePrinter(std::shared_ptr<Recorder> rec, int id) : rec_(std::move(rec)), id_(id) {}
  Status write(std::span<const std::uint8_t> bytes) override {
    std::unique_lock lock(rec_->mutex);
    // Counts this write as inside before it may be held, so an overlapping write would raise the
    // maximum to 2.
    rec_->most_inside = std::max(rec_->most_inside, ++rec_->inside);
    int first = bytes.empty() ? -1 : bytes[0];
    if (first == rec_->held) {
      rec_->holding = true;
      rec_->changed.notify_all();
      // Waiting releases the recorder's mutex, so another write could enter here and be counted.
      // Without that, the recorder itself would hide an overlap.
      rec_->changed.wait(lock, [&] { return rec_->held != first; });
      rec_->holding = false;
    }
    --rec_->inside;
    // Logged after the hold, so the list shows the order in which writes finished, and a held
    // write is missing from it until released.
    rec_->writes.push_back(fmt::format("{}:{}", id_, bytes.empty() ? -1 : bytes[0]));
    // The failure applies to one write, as the flag is reset while being read. The byte is already
    // in the log by then, which is why failed writes appear in the expected lists.
    if (std::exchange(rec_->fail_next, false)) return fail(Error("yazici yazma hatasi", Error("Broken pipe")));
    return {};
  }
  Status probe() override { return {}; }
  std::string_view kind() const override { return "network"; }

 private:
  std::shared_ptr<Recorder> rec_;
  int id_;
};

config::PrinterEntry entry(std::string target, std::string type = "network", bool is_default = false) {
  return {
      std::move(target), std::nullopt, is_default, {std::move(type), "127.0.0.1", 9100, std::nullopt, std::nullopt}};
}

class PrinterCacheTest : public ::testing::Test {
 protected:
  PrinterCacheTest() {
    config.target = "kitchen";
    config.printers = {entry("kitchen"), entry("bar")};
  }
  Status send(std::uint8_t byte, std::string_view target, PrintCancel* cancel = nullptr) {
    Bytes bytes{byte};
    return printer_send(cache, config, bytes, target, cancel);
  }
  // Setting another value also wakes a write held on the old one, so hold(-1) serves as the
  // release.
  void hold(int byte) {
    std::lock_guard lock(rec->mutex);
    rec->held = byte;
    rec->changed.notify_all();
  }
  // Waits for the write to report that it is stuck, so the tests need no guessed delay. The 10 s
  // limit turns a hang into a failure.
  void await_holding() {
    std::unique_lock lock(rec->mutex);
    ASSERT_TRUE(rec->changed.wait_for(lock, 10s, [&] { return rec->holding; }));
  }
  std::vector<std::string> writes() {
    std::lock_guard lock(rec->mutex);
    return rec->writes;
  }

  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  // Transport ids come from the build count, so "2:4" means byte 4 through the second transport
  // built. The type "bozuk" fails before counting and uses up no id.
  PrinterCache cache{[rec = rec](const config::PrinterConfig& c) -> Result<std::unique_ptr<Printer>> {
    if (c.type == "bozuk") return fail(Error("bilinmeyen yazici tipi: bozuk"));
    std::lock_guard lock(rec->mutex);
    return std::unique_ptr<Printer>(std::make_unique<FakePrinter>(rec, ++rec->builds));
  }};
  config::Config config;
};

TEST_F(PrinterCacheTest, ATransportIsReusedUntilAWriteThroughItFails) {
  ASSERT_TRUE(send(1, "kitchen"));
  ASSERT_TRUE(send(2, "kitchen"));
  EXPECT_TRUE(cache.holds("kitchen"));
  rec->fail_next = true;
  auto failed = send(3, "kitchen");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "yazici yazma hatasi: Broken pipe");
  EXPECT_FALSE(cache.holds("kitchen"));
  ASSERT_TRUE(send(4, "kitchen"));
  // Byte 3 still went through transport 1, whose failure emptied the slot; byte 4 therefore needed
  // transport 2.
  EXPECT_EQ(writes(), (std::vector<std::string>{"1:1", "1:2", "1:3", "2:4"}));
}

TEST_F(PrinterCacheTest, AnUnknownTargetPrintsOnTheDefaultEntryAndIsCachedUnderItsName) {
  config.printers = {entry("kitchen"), entry("bar", "network", true)};
  ASSERT_TRUE(send(7, "teras"));
  // The slot is named after the entry that was found, not the target asked for, so "teras" and
  // "bar" share one transport.
  EXPECT_TRUE(cache.holds("bar"));
  EXPECT_FALSE(cache.holds("teras"));
  config.printers.clear();
  // The entry is looked up in the config before the cache, so the transport still cached for "bar"
  // does not help once the list is empty.
  auto none = send(7, "teras");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().chain(), "teras hedefi icin yazici tanimlanmadi");
}

TEST_F(PrinterCacheTest, ACallerMayKeepAFailedTransportAndHearsOfEachBuild) {
  std::vector<std::string> builds;
  UseOptions keep{.keep_on_failure = true,
                  .on_build = [&](const Status& s) { builds.push_back(s ? "ok" : s.error().chain()); }};
  auto write = [](std::uint8_t byte) {
    return [byte](Printer& p) {
      Bytes b{byte};
      return p.write(b);
    };
  };
  rec->fail_next = true;
  ASSERT_FALSE(cache.use(entry("kitchen"), write(1), keep));
  EXPECT_TRUE(cache.holds("kitchen"));
  ASSERT_TRUE(cache.use(entry("kitchen"), write(2), keep));
  // The slot is found by target alone: the changed type goes unnoticed while "kitchen" is cached,
  // and on_build is not called.
  EXPECT_TRUE(cache.use(entry("kitchen", "bozuk"), write(3), keep).has_value());  // cached: not built again
  EXPECT_FALSE(cache.use(entry("teras", "bozuk"), write(4), keep).has_value());
  EXPECT_EQ(builds, (std::vector<std::string>{"ok", "bilinmeyen yazici tipi: bozuk"}));
  EXPECT_EQ(writes(), (std::vector<std::string>{"1:1", "1:2", "1:3"}));
}

TEST_F(PrinterCacheTest, ATransportThatThrowsGivesTheLockBack) {
  auto boom = [](Printer&) -> Status { throw std::runtime_error("beklenmedik"); };
  EXPECT_THROW((void)cache.use(entry("kitchen"), boom), std::runtime_error);
  ASSERT_TRUE(send(5, "bar"));
  // The throwing callback had transport 1 built but never wrote through it, so the only record is
  // byte 5 on transport 2. A lock left held would have stopped this second print.
  EXPECT_EQ(writes(), (std::vector<std::string>{"2:5"}));
}

TEST_F(PrinterCacheTest, ATransportThatCannotBeBuiltIsNotCached) {
  config.printers = {entry("kitchen", "bozuk")};
  auto r = send(1, "kitchen");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "bilinmeyen yazici tipi: bozuk");
  EXPECT_FALSE(cache.holds("kitchen"));
}

TEST_F(PrinterCacheTest, PrintsToDifferentPrintersWaitForEachOther) {
  hold(1);
  auto first = std::async(std::launch::async, [&] { return send(1, "kitchen"); });
  await_holding();
  auto second = std::async(std::launch::async, [&] { return send(2, "bar"); });
  // Releasing the first write before the second is queued would let them run in turn by chance and
  // prove nothing.
  ASSERT_TRUE(cache.await_waiting(1, 10s));
  hold(-1);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(rec->most_inside, 1);
  EXPECT_EQ(writes(), (std::vector<std::string>{"1:1", "2:2"}));
}

TEST_F(PrinterCacheTest, AnAbandonedPrintReleasesTheLockAndItsSlotCanBeCleared) {
  hold(1);
  std::promise<Status> stuck_done;
  auto stuck_result = stuck_done.get_future();
  // The shared promise reports the end of the write, which comes long after print_within has
  // returned its time limit error.
  auto outcome = print_within(
      50ms,
      [this, done = std::make_shared<std::promise<Status>>(std::move(stuck_done))](PrintCancel& cancel) {
        Status s = send(1, "kitchen", &cancel);
        done->set_value(s);
        return s;
      },
      [this] { cache.clear_slot("kitchen"); });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().chain(), "yazdirma 0.05 sn icinde tamamlanamadi");
  EXPECT_FALSE(cache.holds("kitchen"));

  // The lock is free again while the abandoned write is still stuck: another print goes through.
  EXPECT_TRUE(send(2, "bar"));
  EXPECT_TRUE(cache.holds("bar"));
  hold(-1);
  ASSERT_EQ(stuck_result.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(stuck_result.get());
  EXPECT_FALSE(cache.holds("kitchen"));  // the abandoned print does not put its transport back
}

TEST_F(PrinterCacheTest, APrintCancelledWhileWaitingNeverWrites) {
  hold(1);
  auto first = std::async(std::launch::async, [&] { return send(1, "kitchen"); });
  await_holding();
  PrintCancel cancel;
  auto waiting = std::async(std::launch::async, [&] { return send(2, "bar", &cancel); });
  ASSERT_TRUE(cache.await_waiting(1, 10s));
  cancel.cancel();
  // The cancelled print has to return while the first write is still held, since the release comes
  // only afterwards.
  EXPECT_FALSE(waiting.get());
  hold(-1);
  EXPECT_TRUE(first.get());
  EXPECT_EQ(writes(), (std::vector<std::string>{"1:1"}));
}

TEST_F(PrinterCacheTest, TheDrawerPulseIsFiveBytesOnTheMainPrinter) {
  Bytes seen;
  // The captured pointer leads to seen, which is declared before this cache and so outlives the
  // printers in it.
  PrinterCache raw([&](const config::PrinterConfig&) -> Result<std::unique_ptr<Printer>> {
    struct Capture final : Printer {
      Bytes* out;
      explicit Capture(Bytes* o) : out(o) {}
      Status write(std::span<const std::uint8_t> b) override {
        out->assign(b.begin(), b.end());
        return {};
      }
      Status probe() override { return {}; }
      std::string_view kind() const override { return "dry_run"; }
    };
    return std::unique_ptr<Printer>(std::make_unique<Capture>(&seen));
  });
  // No entry is called "yok", so the main target becomes the default "kitchen" rather than the
  // first entry, "bar".
  config.target = "yok";
  config.printers = {entry("bar"), entry("kitchen", "network", true)};
  EXPECT_EQ(main_print_target(config), "kitchen");
  ASSERT_TRUE(print_drawer_kick(raw, config));
  EXPECT_EQ(seen, (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
  EXPECT_TRUE(raw.holds("kitchen"));
}

}  // namespace
}  // namespace morvika::printer
