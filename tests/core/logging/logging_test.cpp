/*
 * Runs log events through the whole pipeline: a filter decides whether an event is recorded, and a
 * recorded event goes to a ring of recent entries, to the console and to a queue that a writer
 * thread drains into one file per UTC day. A manual clock, a temporary directory and a temporary
 * console stream make the output exactly predictable. Because file lines are written on another
 * thread, the tests shut the writer down, or drop the guard, before they read a file. The backend
 * and the published ring live outside any one pipeline, so the tests that use them allow for what
 * earlier tests left there.
 */
#include "logging/logging.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <future>

#include "support/temp_dir.hpp"
#include "util/timestamp.hpp"

namespace morvika::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvika::testing::read_text;
using morvika::testing::write_text;

constexpr std::string_view kCore = "durnavi_agent_core::config";

SysTime at(std::string_view text) {
  return parse_rfc3339(text).value();
}

// A stream in memory standing in for standard output.
class Console {
 public:
  Console() : file_(std::tmpfile()) {}
  ~Console() { std::fclose(file_); }
  std::FILE* get() { return file_; }
  // The flush makes buffered output readable, and reading from the start returns everything
  // written so far. The read stops at the end of the file, which is where later output continues.
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, file_)) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

class LoggingPipeline : public ::testing::Test {
 protected:
  // A filter variable inherited from the shell would change which events are recorded, so it is
  // removed before a pipeline is built. The clock is also set first, because start-up pruning
  // already depends on it.
  void SetUp() override {
    env.unset(kLogFilterEnvVar);
    set_clock(clock);
  }
  void TearDown() override { set_clock(nullptr); }

  // The environment is read during create(), so a test that needs a variable has to set it before
  // calling this. Without a sink the lines go to the day files in dir.
  std::shared_ptr<LogPipeline> make(std::unique_ptr<LineSink> sink = nullptr, size_t capacity = kLogQueueCapacity) {
    LoggingOptions options;
    options.logs_dir = dir.path();
    options.console = console.get();
    options.queue_capacity = capacity;
    options.file_sink = std::move(sink);
    return LogPipeline::create(std::move(options));
  }
  // Everything written to the day's file once the writer has finished.
  std::string file_of(LogPipeline& p, std::string_view day) {
    // Lines may still be queued on the writer thread, so reading before the shutdown would race
    // with it. Once the writer has stopped, the files of other days can be read directly.
    p.file_writer().shutdown();
    return read_text(dir / ("agent.log." + std::string(day)));
  }

  morvika::testing::TempDir dir;
  morvika::testing::EnvGuard env;
  // Pipelines are given the raw FILE pointer and must not outlive this member. Those held in test
  // locals are gone before the fixture is destroyed.
  Console console;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(at("2025-01-31T10:00:00Z"));
};

TEST_F(LoggingPipeline, RingKeepsTheLast500EventsOldestFirst) {
  auto p = make();
  // The clock moves before each write, so event i carries i nanoseconds. The 501st event pushes
  // out event 1, which leaves event 2 at .000000002 as the oldest.
  for (int i = 1; i <= 501; ++i) {
    clock->advance(1ns);
    p->write(Level::info, kCore, fmt::format("event {}", i), {});
  }
  const LogRing& ring = *p->ring();
  EXPECT_EQ(ring.size(), 500u);
  // Asking for more than the ring holds returns what there is.
  auto all = ring.last(1000);
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front(), (LogEntry{"info", "event 2", at("2025-01-31T10:00:00.000000002Z")}));
  EXPECT_EQ(all.back(), (LogEntry{"info", "event 501", at("2025-01-31T10:00:00.000000501Z")}));
  // The newest three are chosen, but still returned oldest first: 499, 500, 501.
  auto last3 = ring.last(3);
  ASSERT_EQ(last3.size(), 3u);
  EXPECT_EQ(last3[0].message, "event 499");
  EXPECT_EQ(last3[2].message, "event 501");
  EXPECT_TRUE(ring.last(0).empty());
}

TEST_F(LoggingPipeline, RingTakesTheMessageOnly) {
  auto p = make();
  // With no message text there is nothing for the ring to keep, so three writes leave two entries.
  p->write(Level::info, kCore, "", {{"order_id", "42"}});
  p->write(Level::warn, kCore, "yedek alinamadi", {{"error", "disk dolu: os error 28"}});
  // A field named "message" supplies the text when the message itself is empty; the other field
  // stays out of the ring.
  p->write(Level::error, kCore, "", {{"message", "alandan gelen"}, {"k", "v"}});
  auto entries = p->ring()->last(10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, "warn");
  EXPECT_EQ(entries[0].message, "yedek alinamadi");
  EXPECT_EQ(entries[1].level, "error");
  EXPECT_EQ(entries[1].message, "alandan gelen");

  // The field-only event still reaches the file and the console.
  EXPECT_NE(console.text().find(" \x1b[3morder_id\x1b[0m"), std::string::npos);
  std::string file = file_of(*p, "2025-01-31");
  // Without a message the fields follow the target directly, with no extra space.
  EXPECT_NE(file.find("INFO durnavi_agent_core::config: order_id=42\n"), std::string::npos);
  EXPECT_NE(file.find(": yedek alinamadi error=disk dolu: os error 28\n"), std::string::npos);
}

TEST_F(LoggingPipeline, FileLinesPerUtcDayAppended) {
  // The existing line must survive, which shows that the day's file is opened for appending.
  write_text(dir / "agent.log.2025-01-31", "earlier line\n");
  clock->set(at("2025-01-31T23:59:59.25Z"));
  auto p = make();
  // Fields appear in the order given, z_no before kasa, and are not sorted.
  p->write(Level::info, kCore, "gun sonu", {{"z_no", "12"}, {"kasa", "1"}});
  p->write(Level::error, "zelvano_morvika::commands", "hata", {});
  // One microsecond past midnight UTC is enough to switch files; the event's own time picks the
  // day.
  clock->set(at("2025-02-01T00:00:00.000001Z"));
  p->write(Level::debug, "zelvano_morvika::commands", "yeni gün", {});
  EXPECT_EQ(file_of(*p, "2025-01-31"),
            "earlier line\n"
            "2025-01-31T23:59:59.250000Z  INFO durnavi_agent_core::config: gun sonu z_no=12 kasa=1\n"
            "2025-01-31T23:59:59.250000Z ERROR zelvano_morvika::commands: hata\n");
  EXPECT_EQ(read_text(dir / "agent.log.2025-02-01"),
            "2025-02-01T00:00:00.000001Z DEBUG zelvano_morvika::commands: yeni gün\n");
}

TEST_F(LoggingPipeline, ADayOfLoggingLeavesOnlyPrivateFiles) {
  // Under umask 022 an ordinary new file would be 0644 and a directory 0755, so the modes below
  // can only come from the pipeline itself.
  morvika::testing::ScopedUmask permissive(022);
  LoggingOptions options;
  options.logs_dir = dir / "logs";
  options.console = nullptr;
  auto p = LogPipeline::create(std::move(options));
  // The third time falls on the next day, so the file created at the day change is checked as well
  // as the first one.
  for (const char* t : {"2025-01-31T08:00:00Z", "2025-01-31T23:00:00Z", "2025-02-01T01:00:00Z"}) {
    clock->set(at(t));
    p->write(Level::info, kCore, "satis", {{"kasiyer", "Ayşe"}});
  }
  p->file_writer().shutdown();
  EXPECT_EQ(morvika::testing::permission_bits(dir / "logs"), 0700);
  EXPECT_EQ(morvika::testing::permission_bits(dir / "logs" / "agent.log.2025-01-31"), 0600);
  EXPECT_EQ(morvika::testing::permission_bits(dir / "logs" / "agent.log.2025-02-01"), 0600);
}

TEST_F(LoggingPipeline, ConsoleLineHasNoTargetAndAlwaysColours) {
  // Both variables commonly turn colours off, and both are set before the pipeline is made. The
  // console output has to carry its escape sequences anyway.
  env.set("NO_COLOR", "1");
  env.set("TERM", "dumb");
  auto p = make();
  p->write(Level::warn, kCore, "yazici yok", {{"hedef", "mutfak"}});
  EXPECT_EQ(console.text(),
            "\x1b[2m2025-01-31T10:00:00.000000Z\x1b[0m \x1b[33m WARN\x1b[0m yazici yok "
            "\x1b[3mhedef\x1b[0m\x1b[2m=\x1b[0mmutfak\n");
  // The escape sequences belong to the console only; the file stays plain text.
  EXPECT_EQ(file_of(*p, "2025-01-31").find('\x1b'), std::string::npos);
}

TEST_F(LoggingPipeline, StartUpPrunesFilesOlderThan14Days) {
  // Ages are measured from the manual clock, since by the real date even the 13-day-old file would
  // be overdue. last_write_time works in file_clock time, hence the conversion.
  auto age = [&](const fs::path& p, std::chrono::hours h) {
    fs::last_write_time(p, std::chrono::file_clock::from_sys(clock->now() - h));
  };
  write_text(dir / "agent.log.2025-01-16", "old");
  write_text(dir / "notes.txt", "old, whatever its name");
  write_text(dir / "agent.log.2025-01-18", "recent");
  fs::create_directories(dir / "old-dir");
  age(dir / "agent.log.2025-01-16", 15 * 24h);
  // Modification time decides, not the file name, so this file is removed as well.
  age(dir / "notes.txt", 15 * 24h);
  age(dir / "agent.log.2025-01-18", 13 * 24h);
  // Directories are kept whatever their age.
  age(dir / "old-dir", 30 * 24h);
  // Pruning is done by the time create() returns, so the checks can follow at once.
  auto p = make();
  EXPECT_FALSE(fs::exists(dir / "agent.log.2025-01-16"));
  EXPECT_FALSE(fs::exists(dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir / "agent.log.2025-01-18"));
  EXPECT_TRUE(fs::exists(dir / "old-dir"));
}

TEST_F(LoggingPipeline, DefaultFilterLetsOurDebugThroughButNotOthers) {
  struct Case {
    Level level;
    std::string_view target;
    bool recorded;
  };
  // Both of our module roots pass from debug upwards and everything else from info upwards. A
  // target belongs to a root if it equals it or continues with "::", which is why a longer name
  // with the same beginning is treated as foreign.
  const Case cases[] = {
      {Level::debug, "durnavi_agent_core::pos::store", true},
      {Level::debug, "zelvano_morvika", true},
      {Level::trace, "durnavi_agent_core::pos::store", false},
      {Level::debug, "hyper::client", false},
      {Level::info, "hyper::client", true},
      {Level::debug, "durnavi_agent_core_extra", false},  // not inside the module path
  };
  auto p = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(p->enabled(c.level, c.target), c.recorded);
    // The ring keeps filling from case to case, so only the difference counts: one more for a
    // recorded event, none for a refused one.
    size_t before = p->ring()->size();
    p->write(c.level, c.target, "olay", {});
    EXPECT_EQ(p->ring()->size(), before + (c.recorded ? 1 : 0));
  }
}

TEST_F(LoggingPipeline, FilterVariableReplacesTheDefault) {
  // The default would admit this info event from our own module. Its absence shows that the
  // variable replaces the default and is not merged with it.
  env.set(kLogFilterEnvVar, "warn");
  auto p = make();
  p->write(Level::info, kCore, "bilgi", {});
  p->write(Level::warn, kCore, "uyari", {});
  ASSERT_EQ(p->ring()->size(), 1u);
  EXPECT_EQ(p->ring()->last(1)[0].message, "uyari");
  EXPECT_EQ(console.text().find("bilgi"), std::string::npos);
  std::string file = file_of(*p, "2025-01-31");
  EXPECT_EQ(file.find("bilgi"), std::string::npos);
  EXPECT_NE(file.find("uyari"), std::string::npos);

  // "loud" is not a level and "=x" has no path.
  env.set(kLogFilterEnvVar, "loud,=x");  // not a filter: the default applies
  auto q = make();
  EXPECT_TRUE(q->enabled(Level::debug, kCore));
  EXPECT_FALSE(q->enabled(Level::debug, "hyper"));
}

TEST(LogFilter, DirectivesAndTheirPrecedence) {
  // Spaces, upper case and the empty item after the last comma are all accepted. The most specific
  // path wins: pos::store gets trace, while printer falls back to debug. Targets without a
  // matching path use the bare WARN.
  auto f = Filter::parse(" WARN , durnavi_agent_core=debug, durnavi_agent_core::pos=trace,hyper=off ,").value();
  EXPECT_TRUE(f.enabled(Level::trace, "durnavi_agent_core::pos::store"));
  EXPECT_FALSE(f.enabled(Level::trace, "durnavi_agent_core::printer"));
  EXPECT_TRUE(f.enabled(Level::debug, "durnavi_agent_core::printer"));
  EXPECT_FALSE(f.enabled(Level::error, "hyper::client"));
  EXPECT_FALSE(f.enabled(Level::info, "other"));
  EXPECT_TRUE(f.enabled(Level::warn, "other"));

  // Without a bare level only the named paths are logged; a later directive for a path replaces an earlier one.
  auto g = Filter::parse("app=info,app=error").value();
  EXPECT_FALSE(g.enabled(Level::warn, "app::x"));
  EXPECT_TRUE(g.enabled(Level::error, "app"));
  EXPECT_FALSE(g.enabled(Level::error, "other"));

  // Empty items are tolerated only beside a real directive, so "" and " , " are refused.
  for (std::string_view bad : {"", " , ", "loud", "=info", "app=", "app=loud"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Filter::parse(bad));
  }
}

// Holds the writer thread inside its first write until released, so the queue fills deterministically.
class BlockingSink final : public LineSink {
 public:
  // The lines and the promise are held by reference and must outlive the writer thread that uses
  // this sink.
  BlockingSink(std::vector<std::string>& lines, std::promise<void>& entered, std::shared_future<void> release)
      : lines_(lines), entered_(entered), release_(std::move(release)) {}
  void write(std::string_view line, SysTime) override {
    lines_.emplace_back(line);
    // Only the first write signals and waits; a promise can be fulfilled just once, and later
    // lines pass straight through.
    if (lines_.size() == 1) {
      entered_.set_value();
      release_.wait();
    }
  }

 private:
  std::vector<std::string>& lines_;
  std::promise<void>& entered_;
  std::shared_future<void> release_;
};

TEST_F(LoggingPipeline, FullQueueDropsFileLinesButNotTheEvent) {
  // These are declared before p, so they are destroyed after the pipeline and its sink.
  std::vector<std::string> lines;
  std::promise<void> entered, release;
  auto p = make(std::make_unique<BlockingSink>(lines, entered, release.get_future().share()), 2);

  p->write(Level::info, kCore, "1", {});
  entered.get_future().wait();  // the writer holds line 1; the queue is empty again
  for (const char* m : {"2", "3", "4", "5"}) p->write(Level::info, kCore, m, {});
  EXPECT_EQ(p->file_writer().dropped(), 2u);
  EXPECT_EQ(p->ring()->size(), 5u);
  EXPECT_NE(console.text().find(" 5\n"), std::string::npos);

  // The release has to come before the shutdown, which would otherwise wait for a writer stuck in
  // its first line.
  release.set_value();
  p->file_writer().shutdown();
  // The vector has no lock, so it is read only after the writer has ended. It holds 1, 2 and 3: a
  // full queue refuses the new line and keeps the older ones.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "2025-01-31T10:00:00.000000Z  INFO durnavi_agent_core::config: 3\n");
}

TEST_F(LoggingPipeline, InitInstallsOnceAndTheGuardFlushes) {
  // Clearing the backend first makes this test independent of earlier ones and exposes the
  // fallback for comparison.
  set_backend(nullptr);
  auto fallback = backend();
  LoggingOptions first;
  first.logs_dir = dir / "first";
  first.console = nullptr;
  // Declared outside the block so that the pipeline is still alive after the guard and the global
  // reference are gone, when its drop count is read.
  std::shared_ptr<Backend> installed;
  {
    LogGuard guard = init_logging(std::move(first));
    installed = backend();
    EXPECT_NE(installed, fallback);
    auto ring = recent_log_buffer();
    ASSERT_NE(ring, nullptr);

    info(kCore, "kuruldu {}", 1);
    // Messages sent to spdlog's default logger arrive in the same pipeline, with "spdlog" as their
    // target.
    spdlog::info("bir kutuphaneden {}", 2);
    spdlog::debug("kutuphane ayrintisi");  // another library's debug stays out under the default filter
    LoggingOptions second;
    second.logs_dir = dir / "second";
    second.console = nullptr;
    // A second call leaves the installed backend alone, and destroying its guard must not disturb
    // the first pipeline.
    LogGuard discarded = init_logging(std::move(second));
    EXPECT_EQ(backend(), installed);
    EXPECT_EQ(recent_log_buffer(), ring);  // the first ring published stays
    // The entries are taken from the installed pipeline's own ring. The published ring may belong
    // to a pipeline that an earlier test in the same process created.
    auto entries = static_cast<LogPipeline&>(*installed).ring()->last(2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "kuruldu 1");
    EXPECT_EQ(entries[1].message, "bir kutuphaneden 2");
  }
  set_backend(nullptr);
  // Dropping the guard wrote what was still queued.
  EXPECT_EQ(read_text(dir / "first" / "agent.log.2025-01-31"),
            "2025-01-31T10:00:00.000000Z  INFO durnavi_agent_core::config: kuruldu 1\n"
            "2025-01-31T10:00:00.000000Z  INFO spdlog: bir kutuphaneden 2\n");
  EXPECT_EQ(static_cast<LogPipeline&>(*installed).file_writer().dropped(), 0u);
}

TEST(RecentLogs, CopiesTheNewestEntriesOfThePublishedRing) {
  morvika::testing::TempDir dir;
  LoggingOptions options;
  options.logs_dir = dir.path();
  options.console = nullptr;
  auto p = LogPipeline::create(std::move(options));
  auto ring = recent_log_buffer();
  ASSERT_NE(ring, nullptr);
  // The published ring can already hold entries from earlier tests, so the final count is based on
  // its size here.
  size_t before = ring->size();
  ring->push({"info", "a", SysTime{}});
  ring->push({"warn", "b", SysTime{}});
  auto last = recent_log_entries(2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].message, "a");
  EXPECT_EQ(last[1].message, "b");
  // Two pushes add two entries until the ring is full; from 500 the size stays at 500.
  EXPECT_EQ(recent_log_entries(1000).size(), std::min<size_t>(before + 2, LogRing::kCapacity));
}

}  // namespace
}  // namespace morvika::log
