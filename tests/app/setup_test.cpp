/*
 * Runs start-up against a temporary home and checks what it leaves in an AppContext, on success
 * and on failure. The fixture keeps the real store step but swaps the tray and the tasks for
 * doubles that write to a shared journal, so a test can read back both the order of the steps and
 * the state each one found. The doubles run on their own threads and use the context and the
 * journal, so the context must be destroyed, which stops and joins them, before the fixture goes.
 * Later tests run the program's own steps and call the hooks that start-up installed, or prepare
 * the disk first and look at what start-up did to it.
 */
#include "setup.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "commands/common.hpp"
#include "config/paths.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/recording_emitter.hpp"
#include "fakes/recording_log.hpp"
#include "pos/business/conflicts.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/store.hpp"
#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

// Records the order in which the setup step reaches its doubles, and what each one found registered.
struct Journal {
  // Guards the entries, which task threads append to while the test thread waits and reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> entries;

  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
    changed.notify_all();
  }
  // Returns a copy taken under the lock once at least `count` entries exist. The wait has no time
  // limit, so ask for no more entries than the steps under test will write.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entries.size() >= count; });
    return entries;
  }
};

// `db` is true only if the agent holds a store and it is the same object as the context's; two
// separately opened stores would print false.
std::string state_seen(AppContext& ctx) {
  bool agent_db = ctx.agent && ctx.agent->shared_db() && ctx.agent->shared_db() == ctx.db;
  return fmt::format("agent={} login={} db={}", ctx.agent != nullptr, ctx.device_login != nullptr, agent_db);
}

class Setup : public ::testing::Test {
 protected:
  // Starts from the program's own steps, so the store is really opened and migrated on disk; the
  // tray and the tasks are the parts replaced.
  SetupSteps steps(bool tray_fails = false) {
    SetupSteps s = default_setup_steps();
    s.tasks.clear();
    s.build_tray = [this, tray_fails](AppContext& ctx) -> Status {
      journal.add("tray " + state_seen(ctx));
      if (tray_fails) return fail("simge olusturulamadi");
      return {};
    };
    for (std::string name : {"print_agent", "counter_order_loop", "hourly_backup"}) {
      // The name is captured by value because the loop variable is gone when the task starts. The
      // context is captured by reference, so it has to outlive the thread.
      s.tasks.push_back({name, [this, name](AppContext& ctx) {
                           return std::jthread([this, name, &ctx](std::stop_token stop) {
                             journal.add(name + " " + state_seen(ctx));
                             // Runs until asked to stop, as the real loops do.
                             std::mutex m;
                             // The `_any` variant is the one whose wait takes a stop token. The
                             // predicate is always false, so a stray wake-up goes back to waiting
                             // and a stop request is what ends the task.
                             std::condition_variable_any cv;
                             std::unique_lock lock(m);
                             cv.wait(lock, stop, [] { return false; });
                           });
                         }});
    }
    return s;
  }

  testing::TempHome home;
  std::shared_ptr<testing::RecordingEmitter> emitter = std::make_shared<testing::RecordingEmitter>();
  // Each test's context is a local of the test body, so its threads are joined before this member
  // is destroyed.
  Journal journal;
};

TEST_F(Setup, RegistersTheStateOpensTheStoreBuildsTheTrayThenStartsTheTasksInOrder) {
  testing::RecordingLog log;
  {
    // The inner scope ends the context, and with it the threads, while the log double is still
    // alive.
    AppContext ctx;
    ASSERT_TRUE(run_setup(ctx, emitter, steps()).has_value());
    std::vector<std::string> started;
    for (const auto& l : log.lines()) {
      // The prefix is 16 characters long, so what remains is the task's name. The start order is
      // taken from the log because the threads' own journal entries may arrive in any order.
      if (l.message.starts_with("gorev basliyor: ")) started.push_back(l.message.substr(16));
    }
    EXPECT_EQ(started, (std::vector<std::string>{"print_agent", "counter_order_loop", "hourly_backup"}));
    EXPECT_TRUE(fs::is_regular_file(home.config_dir() / "durnavi_pos.db"));
    ASSERT_EQ(ctx.background.size(), 3u);
    // Four entries: the tray and three tasks. The tray's is first because it is written before any
    // thread exists.
    auto entries = journal.wait_for(4);
    EXPECT_EQ(entries[0], "tray agent=true login=true db=true");
    // Each task finds everything registered.
    std::vector<std::string> tasks(entries.begin() + 1, entries.end());
    // Sorted because the three threads race to the journal.
    std::ranges::sort(tasks);
    EXPECT_EQ(tasks, (std::vector<std::string>{"counter_order_loop agent=true login=true db=true",
                                               "hourly_backup agent=true login=true db=true",
                                               "print_agent agent=true login=true db=true"}));
    // The agent's events reach the interface through the emitter it was given.
    ctx.agent->sink().on_job_failed(7, "kagit bitti");
    EXPECT_EQ(emitter->events(),
              (std::vector<testing::RecordedEvent>{{"agent:job-failed", R"({"id":7,"error":"kagit bitti"})"}}));
    auto guard = ctx.db->lock();
    // Counts schema objects, so a file that was created but never given its tables would fail
    // here.
    EXPECT_GT(guard->query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master").value().value_or(0), 30);
  }  // the tasks are asked to stop and joined here
}

TEST_F(Setup, AStoreThatCannotBeOpenedStopsStartUpBeforeTrayAndTasks) {
  // A directory now stands where the database file belongs, so SQLite cannot open it.
  fs::create_directories(config::db_path());
  testing::RecordingLog log;
  AppContext ctx;
  auto status = run_setup(ctx, emitter, steps());
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().chain().starts_with("pos db acilamadi: ")) << status.error().chain();
  EXPECT_EQ(ctx.db, nullptr);
  EXPECT_TRUE(ctx.background.empty());
  // Read without the lock, which is fine here because no task thread was started.
  EXPECT_TRUE(journal.entries.empty());
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, log::Level::error);
  // The last line logged carries the same text as the returned error, with its whole chain of
  // causes.
  EXPECT_EQ(lines.back().message, status.error().chain());
}

TEST_F(Setup, ATrayThatCannotBeBuiltStopsStartUpBeforeAnyTask) {
  AppContext ctx;
  auto status = run_setup(ctx, emitter, steps(/*tray_fails=*/true));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain(), "simge olusturulamadi");
  EXPECT_TRUE(ctx.background.empty());
  // The store was already open and registered when the tray failed: the tray comes after it, the
  // tasks after the tray.
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"tray agent=true login=true db=true"}));
}

TEST_F(Setup, TheProgramsOwnSteps) {
  SetupSteps s = default_setup_steps();
  EXPECT_TRUE(static_cast<bool>(s.open_store));
  // The default steps leave the tray empty, and the run below still succeeds, so an unset tray
  // step is skipped rather than being an error.
  EXPECT_FALSE(static_cast<bool>(s.build_tray));
  std::vector<std::string> names;
  for (const auto& t : s.tasks) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"print_agent", "counter_order_loop", "hourly_backup_loop", "sync_loop",
                                             "event_listener"}));
  AppContext ctx;
  ASSERT_TRUE(run_setup(ctx, emitter, std::move(s)).has_value());
  EXPECT_NE(ctx.db, nullptr);
  EXPECT_EQ(ctx.background.size(), 5u);
  EXPECT_TRUE(static_cast<bool>(ctx.sync_cycle));
  // The conflict resolution runs the real business exchange.
  ASSERT_TRUE(static_cast<bool>(ctx.sync_businesses));
  testing::FakeCloud cloud;
  // The cloud reports business 1 as skipped because its local id is taken. The exchange itself
  // still succeeds, and the skip must end up as one stored conflict.
  cloud.on("POST", "/api/v1/pos/businesses/sync",
           testing::CannedResponse{200, R"({"skipped":[{"reason":"device_local_id_taken","device_local_id":1}]})"});
  config::Config paired = default_agent_config();
  paired.api_base = cloud.base_url();
  paired.device_token = "jeton";
  ASSERT_TRUE(ctx.sync_businesses(*ctx.db, paired).has_value());
  EXPECT_EQ(pos::business_conflicts_load(*ctx.db->lock()).size(), 1u);
  // A day close starts a backup.
  EXPECT_TRUE(static_cast<bool>(ctx.background_backup));
  // The fiscal flush exports the ledger: with the mode off, a pending event is marked skipped.
  ASSERT_TRUE(static_cast<bool>(ctx.fiscal_export));
  // Inserted without an export status, so the value read back below comes from the export.
  ASSERT_TRUE(ctx.db->lock()->run("INSERT INTO fiscal_events(kind, payload_json, created_at) VALUES('sale', '{}', ?1)",
                                  "2025-03-07T10:00:00+00:00"));
  ASSERT_TRUE(ctx.fiscal_export(*ctx.db));
  EXPECT_EQ(ctx.db->lock()->query_value<std::string>("SELECT export_status FROM fiscal_events").value(), "skipped");
}  // the loop, still in its first hour's sleep, stops at once here

// Whatever starts a background sync (the periodic loop, the wake-up, a write, a pairing), the page hears the
// status the run left, as the status command answers it, without asking.
TEST_F(Setup, ABackgroundSyncTellsThePageTheStatusItLeft) {
  AppContext ctx;
  SetupSteps s = steps();
  // No tasks run here, so no background thread can add events between the counts taken below.
  s.tasks.clear();
  ASSERT_TRUE(run_setup(ctx, emitter, std::move(s)).has_value());
  testing::FakeCloud cloud;
  cloud.serve_push_endpoints();
  config::Config paired = default_agent_config();
  paired.api_base = cloud.base_url();
  paired.device_token = "jeton";
  const struct {
    std::string_view what;
    config::Config config;
    bool succeeds;
    bool online;
  } cases[] = {
      {"not paired", default_agent_config(), false, false},
      {"paired", paired, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each run must add exactly one event, the failed one included, so the count is taken afresh
    // for each case.
    const std::size_t seen = emitter->events().size();
    EXPECT_EQ(ctx.sync_cycle(*ctx.db, c.config).has_value(), c.succeeds);
    auto events = emitter->events();
    ASSERT_EQ(events.size(), seen + 1);
    EXPECT_EQ(events.back().name, "sync:status-changed");
    pos::SyncStatus status = pos::sync_state_read(*ctx.db).value();
    // Compared with the state read back from the store after the run, so the page and the store
    // cannot disagree.
    EXPECT_EQ(events.back().payload, to_text(write_record(status)));
    EXPECT_EQ(status.online, c.online);
  }
}

// A device set up by an earlier version: every directory 0755 and every file 0644, with the remains of an
// interrupted backup in both backup directories.
TEST_F(Setup, AnEarlierTreeReadableByOthersIsMadePrivateAndInterruptedBackupsAreCleared) {
  // Fixes the umask so that the outcome does not depend on the one the tests were started with.
  testing::ScopedUmask permissive(022);
  testing::TempDir usb;
  {
    // A first store records the second backup directory in its settings, which is where start-up
    // has to find it. It is closed at the end of the scope, before the modes are changed.
    auto store = pos::store_open(config::db_path());
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(pos::meta_set(*store->lock(), "backup_extra_dir", usb.path().string()));
  }
  for (const fs::path& f :
       {config::config_file_path(), config::backups_dir() / "pos-2025-03-06-2200.db",
        config::backups_dir() / "pos-2025-03-07-1405.db.partial", config::logs_dir() / "agent.log.2025-03-06",
        usb / "pos-2025-03-06-2200.db", usb / "pos-2025-03-07-1405.db.partial"})
    testing::write_text(f, "x");
  // Done once all the files exist, so the starting modes hold whatever mode each file was created
  // with.
  for (const fs::path& root : {config::config_dir(), config::data_dir()}) {
    fs::permissions(root, fs::perms(0755));
    for (const auto& e : fs::recursive_directory_iterator(root))
      fs::permissions(e.path(), fs::is_directory(e.status()) ? fs::perms(0755) : fs::perms(0644));
  }
  // The second directory lies outside both roots walked above, so its modes are set by hand.
  fs::permissions(usb.path(), fs::perms(0755));
  fs::permissions(usb / "pos-2025-03-06-2200.db", fs::perms(0644));

  AppContext ctx;
  ASSERT_TRUE(run_setup(ctx, emitter, steps()).has_value());

  EXPECT_EQ(testing::entries_not_private(home.home()), std::vector<std::string>{});
  EXPECT_EQ(testing::permission_bits(config::config_dir()), 0700);
  EXPECT_EQ(testing::permission_bits(config::data_dir()), 0700);
  EXPECT_FALSE(fs::exists(config::backups_dir() / "pos-2025-03-07-1405.db.partial"));
  EXPECT_FALSE(fs::exists(usb / "pos-2025-03-07-1405.db.partial"));
  // In the user's own second directory only our backups are changed.
  EXPECT_EQ(testing::permission_bits(usb / "pos-2025-03-06-2200.db"), 0600);
  // The directory belongs to the user and may hold other things, so it keeps its mode although the
  // backup in it was tightened.
  EXPECT_EQ(testing::permission_bits(usb.path()), 0755);
}

TEST_F(Setup, APendingRestoreIsAppliedBeforeTheStoreOpens) {
  // A marker naming a backup that is not there: the restore fails, is logged, and start-up goes on with a
  // store of its own; the marker is consumed.
  testing::write_text(config::pending_restore_path(), R"({"backup_path":"/yok/pos-yedek.db","sha256":null})");
  testing::RecordingLog log;
  AppContext ctx;
  ASSERT_TRUE(run_setup(ctx, emitter, default_setup_steps()).has_value());
  EXPECT_FALSE(fs::exists(config::pending_restore_path()));
  bool logged = false;
  // Other lines may be logged around it, so the whole log is searched for one error with this
  // prefix.
  for (const auto& l : log.lines())
    logged |= l.level == log::Level::error && l.message.starts_with("S041b: bekleyen geri yükleme uygulanamadı: ");
  EXPECT_TRUE(logged);
  EXPECT_NE(ctx.db, nullptr);
}

}  // namespace
}  // namespace morvika::app
