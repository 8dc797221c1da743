/*
 * Exercises the helpers that command handlers lean on before and after their real work: the
 * fallback agent configuration, the permission and path guards, the recovery gate, receipt and
 * date formatting, and the tasks started in the background. The guards read their state from meta
 * rows and the staff table, so each test writes those rows directly and then asks the guard, with
 * no command being run. Answers are flattened to one string, so a single comparison covers both
 * whether a guard let the call through and the exact Turkish sentence it refused with. The
 * background tests instead end the context, which waits for the tasks, before they look at what
 * was called or printed.
 */
#include "commands/common.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "config/paths.hpp"
#include "dispatch/command_reference.hpp"
#include "fakes/null_sink.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "support/scoped_tz.hpp"
#include "support/staff_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

// An error becomes its whole chain, message and causes joined by ": ", as in "kasiyer izni
// okunamadı: no such column: can_reports". Expected texts must therefore include the causes.
std::string outcome(const Status& s) {
  return s ? "pass" : s.error().chain();
}
// For results that carry a value: the value is dropped, so a test that cares about it has to look
// at the result itself.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "pass" : r.error().chain();
}

TEST(AgentConfigOrDefault, DefaultIsOfflineDryRunAndAStoredConfigWins) {
  AppContext ctx;
  config::Config d = agent_config_or_default(ctx);
  EXPECT_FALSE(config::is_cloud_configured(d));
  EXPECT_EQ(d.target, "kitchen");
  EXPECT_EQ(d.printer.type, "dry_run");
  EXPECT_EQ(d.printer.port, 9100);
  EXPECT_TRUE(d.printers.empty());
  EXPECT_TRUE(d.dry_run);
  EXPECT_EQ(d.charset, "PC857");
  EXPECT_EQ(d.width, 48u);

  // An agent that has not been given a configuration must answer the same default as no agent at
  // all.
  ctx.agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
  EXPECT_EQ(agent_config_or_default(ctx), d);
  // The stored configuration is compared as a whole, so a helper that merged defaults into it or
  // lost a field would fail here.
  config::Config stored = d;
  stored.api_base = "https://cloud.example";
  stored.device_token = "tok";
  stored.dry_run = false;
  ctx.agent->replace_config(stored);
  EXPECT_EQ(agent_config_or_default(ctx), stored);
}

// Guards over a store with two members; nobody logged in until a test says so.
class CommandGuards : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside a helper returns from the helper only: a failed write marks the test as
  // failed, but the lines after the call still run.
  void set(std::string_view key, std::string_view value) { ASSERT_TRUE(pos::meta_set(*db, key, value)); }
  // Writes the id the guards take as the logged-in member; no PIN is involved, so any row can be
  // made active.
  void log_in(std::int64_t id) { set("active_staff_id", std::to_string(id)); }
  void sql(std::string_view text) { ASSERT_TRUE(db->exec(text)); }

  testing::TestStore store;
  // Held for the whole test, which is why the guards are handed *db instead of taking a lock
  // themselves. It must stay between store, which it locks, and the two ids, whose inserts go
  // through it; destruction in reverse order frees the lock before the store goes.
  db::SharedDb::Guard db = store.lock();
  std::int64_t ali = testing::insert_staff_row(*db, "Ali", "kasiyer", "x");
  std::int64_t mert = testing::insert_staff_row(*db, "Mert", "yonetici", "y");
};

// The second argument picks the can_ column and the third only fills the brackets of the message,
// so the same "reports" key can refuse with "gider görüntüleme". With nobody logged in there is no
// row to consult and the call passes.
TEST_F(CommandGuards, CashierPermissionRefusesOnlyAnExplicitZero) {
  EXPECT_EQ(outcome(ensure_cashier_permission(*db, "reports", "rapor görüntüleme")), "pass");
  log_in(ali);
  EXPECT_EQ(outcome(ensure_cashier_permission(*db, "reports", "rapor görüntüleme")), "pass");
  // One column is off and another on in the same row, to show that each key reads its own column.
  sql("UPDATE staff SET can_reports = 0, can_close_day = 1 WHERE name = 'Ali'");
  EXPECT_EQ(outcome(ensure_cashier_permission(*db, "reports", "gider görüntüleme")),
            "Bu işlem için kasiyer izniniz kapalı (gider görüntüleme) — yönetici gerekli");
  EXPECT_EQ(outcome(ensure_cashier_permission(*db, "close_day", "gün kapatma")), "pass");
  // The role plays no part.
  sql("UPDATE staff SET can_close_day = 0 WHERE name = 'Mert'");
  log_in(mert);
  EXPECT_EQ(outcome(ensure_cashier_permission(*db, "close_day", "gün kapatma")),
            "Bu işlem için kasiyer izniniz kapalı (gün kapatma) — yönetici gerekli");
}

// Only the text "0" switches a capability off. "false" is a stored value like any other and leaves
// it on.
TEST_F(CommandGuards, CapabilitiesCountAsOnUnlessExactlyZero) {
  for (auto key : {"cap_reports", "cap_discount", "cap_void"}) set(key, "false");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::reports)), "pass");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::discount)), "pass");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::void_)), "pass");

  set("cap_reports", "0");
  set("cap_discount", "0");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::reports)), "Bu işlem için yetkiniz yok (rapor kapalı)");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::discount)), "Bu işlem için yetkiniz yok (indirim kapalı)");

  // cap_void still holds "false" here, so the device allows voiding and the refusal below can only
  // come from Ali's own column.
  log_in(ali);
  sql("UPDATE staff SET can_void = 0 WHERE name = 'Ali'");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::void_)),
            "Bu işlem için kasiyer izniniz kapalı (iade/iptal) — yönetici gerekli");
  // With the device capability off the cashier is not looked at.
  set("cap_void", "0");
  // With the column gone, reading it would answer "kasiyer izni okunamadı". Getting the device's
  // sentence instead proves that the capability is decided first.
  sql("ALTER TABLE staff RENAME COLUMN can_void TO can_void_hidden");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::void_)), "Bu işlem için yetkiniz yok (iade/iptal kapalı)");
}

// A failed read must not be mistaken for a permission that was never set, which passes: the guard
// refuses and hands on the database's own words.
TEST_F(CommandGuards, AnUnreadableCashierPermissionRefuses) {
  log_in(ali);
  sql("ALTER TABLE staff RENAME COLUMN can_void TO can_void_hidden;"
      "ALTER TABLE staff RENAME COLUMN can_reports TO can_reports_hidden;");
  EXPECT_EQ(outcome(ensure_cashier_permission(*db, "reports", "rapor görüntüleme")),
            "kasiyer izni okunamadı: no such column: can_reports");
  EXPECT_EQ(outcome(ensure_capability(*db, CapabilityKind::void_)), "kasiyer izni okunamadı: no such column: can_void");
  // Keys without a column are never read.
  EXPECT_EQ(outcome(ensure_cashier_permission(*db, "discount", "indirim")), "pass");
}

// The steps follow the guard's conditions one at a time: nobody logged in, a member of the wrong
// role, a manager, then a manager on a device whose void capability is off. Each has its own
// sentence.
TEST_F(CommandGuards, CashierAdministrationNeedsAManagerWithTheVoidCapability) {
  EXPECT_EQ(outcome(ensure_cashier_admin(*db)), "önce yönetici PIN'i ile giriş yapın");
  log_in(ali);
  EXPECT_EQ(outcome(ensure_cashier_admin(*db)), "bu işlem için yönetici yetkisi gerekir");
  log_in(mert);
  EXPECT_EQ(outcome(ensure_cashier_admin(*db)), "pass");
  set("cap_void", "0");
  EXPECT_EQ(outcome(ensure_cashier_admin(*db)), "Kasiyer yönetimi için yetkiniz yok (cap_void kapalı)");
  // Without an active member the staff system is off and everything is allowed.
  sql("UPDATE staff SET is_active = 0");
  // cap_void is still "0" and Mert is still the logged-in id, so this pass shows that the absence
  // of active members outweighs both.
  EXPECT_EQ(outcome(ensure_cashier_admin(*db)), "pass");
}

class AllowedPaths : public ::testing::Test {
 protected:
  // Lays out one file in each kind of place: the backups directory, the configuration directory
  // above it, and the home directory outside both. The files must exist, because a path that
  // cannot be resolved is refused with a different sentence.
  AllowedPaths() {
    ctx.db = std::make_shared<db::SharedDb>(store.shared());
    fs::create_directories(backups);
    testing::write_text(backups / "pos-1.db", "yedek");
    testing::write_text(config::config_dir() / "stok.csv", "sku;ad");
    testing::write_text(home.home() / "disari.csv", "x");
  }
  // Gives the resolved path on success and the error chain on refusal, so one string comparison
  // tells the two apart.
  std::string file(const fs::path& p) {
    auto r = ensure_allowed_file_path(ctx, p.string());
    return r ? r->string() : r.error().chain();
  }
  std::string backup(const fs::path& p) {
    auto r = ensure_allowed_backup_path(ctx, p.string());
    return r ? r->string() : r.error().chain();
  }
  // The lock is a temporary that ends with the statement, leaving the store free for the path
  // checks that go through ctx.
  void extra_dir(std::string_view value) { ASSERT_TRUE(pos::meta_set(*store.lock(), "backup_extra_dir", value)); }

  testing::TempHome home;
  testing::TestStore store;
  AppContext ctx;
  // Depends on the temporary home being in place, so home has to stay declared above it.
  fs::path backups = config::backups_dir();
};

TEST_F(AllowedPaths, FilesInsideTheRootsPassInCanonicalForm) {
  // The expected value is made canonical too, since the temporary directory may itself be reached
  // through a link.
  fs::path in_backups = fs::canonical(backups / "pos-1.db");
  EXPECT_EQ(file(backups / "pos-1.db"), in_backups.string());
  EXPECT_EQ(file(config::config_dir() / "." / "stok.csv"), fs::canonical(config::config_dir() / "stok.csv").string());
  EXPECT_EQ(backup(backups / "pos-1.db"), in_backups.string());

  // A link elsewhere that points into the backups directory passes as its target.
  fs::path link = home.home() / "kisayol.db";
  fs::create_symlink(backups / "pos-1.db", link);
  EXPECT_EQ(file(link), in_backups.string());
  EXPECT_EQ(backup(link), in_backups.string());
}

TEST_F(AllowedPaths, EverythingElseIsRefused) {
  const std::string outside = "dosya izinli dizinlerin dışında (uygulama veri dizini / yedekleme dizini)";
  const std::string backup_outside = "yedek dosyası izinli dizinlerin dışında (yalnız yedekleme dizini)";
  // Three steps up from the backups directory reach the home directory, where disari.csv does
  // exist. The path as written begins with an allowed root, so comparing it unresolved would let
  // it through.
  EXPECT_EQ(file(backups / ".." / ".." / ".." / "disari.csv"), outside);
  EXPECT_EQ(file(home.home() / "disari.csv"), outside);
  // A link that leads out of the roots is judged by where it leads.
  fs::create_symlink(home.home() / "disari.csv", backups / "kacak.csv");
  EXPECT_EQ(file(backups / "kacak.csv"), outside);
  // The configuration directory holds no backups, and "backups2" is not inside "backups".
  EXPECT_EQ(backup(config::config_dir() / "stok.csv"), backup_outside);
  testing::write_text(config::config_dir() / "backups2" / "pos-2.db", "x");
  EXPECT_EQ(backup(config::config_dir() / "backups2" / "pos-2.db"), backup_outside);

  // A missing file cannot be resolved, so it gets the system's error instead of the "outside"
  // sentence, although its directory is a root.
  EXPECT_EQ(file(backups / "yok.csv"), "dosya bulunamadı: böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
  EXPECT_EQ(backup(backups / "yok.db"),
            "yedek dosyası bulunamadı: böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
  EXPECT_EQ(file(""), "dosya bulunamadı: geçersiz bağımsız değişken (sistem hata kodu 22)");
}

TEST_F(AllowedPaths, TheSecondBackupDirectoryIsARootWhenSet) {
  fs::path usb = home.home() / "usb" / "yedek";
  testing::write_text(usb / "pos-3.db", "x");
  EXPECT_EQ(backup(usb / "pos-3.db"), "yedek dosyası izinli dizinlerin dışında (yalnız yedekleme dizini)");
  // Spaces around the stored directory are ignored, and a value of nothing but spaces, set further
  // down, counts as no directory at all.
  extra_dir("  " + usb.string() + "  ");
  EXPECT_EQ(backup(usb / "pos-3.db"), fs::canonical(usb / "pos-3.db").string());
  EXPECT_EQ(file(usb / "pos-3.db"), fs::canonical(usb / "pos-3.db").string());
  extra_dir("   ");
  EXPECT_EQ(file(usb / "pos-3.db"), "dosya izinli dizinlerin dışında (uygulama veri dizini / yedekleme dizini)");
  // A second directory that does not exist is skipped.
  extra_dir((home.home() / "takili-degil").string());
  // An absent second directory, such as an unplugged drive, must not take the ordinary backups
  // directory down with it.
  EXPECT_EQ(backup(backups / "pos-1.db"), fs::canonical(backups / "pos-1.db").string());
}

// After a lock-screen recovery only pairing, the lock screen, the first cashier and the frame's own reads
// run, until the device is paired (address and token) and an active manager exists.
TEST(RecoveryGuard, OnlyTheOpenCommandsRunUntilTheDeviceIsPairedAndHasAManager) {
  testing::TempHome home;
  testing::TestStore store;
  AppContext ctx;
  ctx.db = std::make_shared<db::SharedDb>(store.shared());
  ctx.agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
  // Asks about every command in the reference anew at each call, so the same lambda shows the gate
  // closed and later open.
  auto refused = [&] {
    std::vector<std::string_view> names;
    for (const auto& r : command_reference())
      if (recovery_refusal(ctx, r.name)) names.push_back(r.name);
    return names;
  };
  // The device is unpaired and has no staff here, yet nothing is refused: the gate depends on the
  // pending key being present.
  EXPECT_TRUE(refused().empty());

  ASSERT_TRUE(pos::meta_set(*store.lock(), kRecoveryPendingKey, "2026-12-14T18:00:00+00:00"));
  std::vector<std::string_view> open;
  for (const auto& r : command_reference())
    if (!recovery_refusal(ctx, r.name)) open.push_back(r.name);
  // An exact list in the order of the reference: a command newly opened during recovery, or one
  // closed by mistake, fails here and has to be decided on purpose.
  EXPECT_EQ(open, (std::vector<std::string_view>{
                      "get_status", "get_config", "has_config", "pos_device_login_start", "pos_device_login_poll",
                      "pos_device_login_cancel", "test_print_target", "pause_agent", "resume_agent", "restart_agent",
                      "get_recent_jobs", "get_recent_logs", "get_stats", "open_log_folder", "open_config_folder",
                      "probe_printer_target", "list_usb_devices", "set_fullscreen", "is_fullscreen",
                      "close_splashscreen", "updater_active", "pos_business_conflict_status", "pos_pin_required",
                      "pos_staff_list", "pos_staff_active", "pos_staff_login", "pos_staff_lock", "pos_staff_create",
                      "pos_cloud_staff_list", "pos_staff_recovery_repair", "pos_tenant_clock", "pos_get_menu",
                      "pos_sync_now", "pos_sync_state", "pos_get_settings", "pos_get_capabilities",
                      "pos_restart_app"}));
  EXPECT_EQ(recovery_refusal(ctx, "save_config"),
            "Kurtarma tamamlanmadı — cihaz yeniden eşleştirilip ilk yönetici oluşturulana kadar bu işlem yapılamaz");

  // A manager without a pairing, then a pairing without its token, change nothing; both together end it.
  testing::insert_staff_row(*store.lock(), "Sahip", "yonetici", "x", true);
  config::Config paired = agent_config_or_default(ctx);
  paired.api_base = "https://bulut.example";
  ctx.agent->replace_config(paired);
  EXPECT_EQ(refused().size(), command_reference().size() - open.size());
  paired.device_token = "cihaz-jetonu";
  ctx.agent->replace_config(paired);
  // No command runs between the pairing and the last check, so asking recovery_refusal is itself
  // what removes the pending key once both conditions hold.
  EXPECT_TRUE(refused().empty());
  EXPECT_FALSE(pos::meta_get(*store.lock(), kRecoveryPendingKey));
}

TEST(CommandHelpers, ReceiptHeaderTakesNonEmptyValuesAsStored) {
  testing::TestStore store;
  AppContext ctx;
  ctx.db = std::make_shared<db::SharedDb>(store.shared());
  EXPECT_EQ(load_receipt_header(ctx), ReceiptHeader{});
  ASSERT_TRUE(pos::meta_set(*store.lock(), "restaurant_name", " Lokanta Ege "));
  ASSERT_TRUE(pos::meta_set(*store.lock(), "restaurant_address", ""));
  // An empty address reads as unset, while the spaces around the name are kept, not trimmed.
  EXPECT_EQ(load_receipt_header(ctx), (ReceiptHeader{" Lokanta Ege ", std::nullopt}));
}

TEST(CommandHelpers, LocalDateTimeIsDayMonthYearHoursMinutes) {
  TimeZone plus_three = TimeZone::locate("Europe/Istanbul").value();
  EXPECT_EQ(format_datetime_in_zone("2025-03-07T11:05:00Z", plus_three), "07.03.2025 14:05");
  // Seconds are cut off, not rounded: 11:05:59.999 still prints as minute 05.
  EXPECT_EQ(format_datetime_in_zone("2025-03-07T11:05:59.999+00:00", plus_three), "07.03.2025 14:05");
  // 22:30 at +01:00 is 21:30 UTC, and three hours later is 00:30 on the next day, here also the
  // next year.
  EXPECT_EQ(format_datetime_in_zone("2025-12-31T22:30:00+01:00", plus_three), "01.01.2026 00:30");
  TimeZone berlin = TimeZone::locate("Europe/Berlin").value();
  EXPECT_EQ(format_datetime_in_zone("2025-07-01T08:00:00Z", berlin), "01.07.2025 10:00");
  EXPECT_EQ(format_datetime_in_zone("2025-01-01T08:00:00Z", berlin), "01.01.2025 09:00");
  // Text that is not a full timestamp comes back unchanged, so a receipt shows what was stored
  // instead of failing.
  for (std::string_view text : {"07.03.2025 11:05", "", "2025-03-07"}) {
    EXPECT_EQ(format_local_datetime(text), text);
  }
}

// Printed times are the tenant's, whatever zone the computer is set to: a till left on UTC prints what one
// set to Istanbul prints.
TEST(CommandHelpers, LocalDateTimeIsOnTheTenantsClockNotTheComputers) {
  // POSIX zone strings count hours west of Greenwich as positive, so "<+03>-3" is three hours
  // ahead of UTC.
  for (const char* machine : {"UTC0", "<+03>-3", "EST5EDT,M3.2.0,M11.1.0"}) {
    testing::ScopedTz tz(machine);
    {
      testing::ScopedTenantZone tenant;
      EXPECT_EQ(format_local_datetime("2026-12-14T21:09:00+00:00"), "15.12.2026 00:09") << machine;
    }
    // The earlier zone ended with its block, so the two never overlap. New York is five hours
    // behind in December: 21:09 UTC prints as 16:09 the same day.
    testing::ScopedTenantZone tenant("America/New_York");
    EXPECT_EQ(format_local_datetime("2026-12-14T21:09:00+00:00"), "14.12.2026 16:09") << machine;
  }
}

TEST(CommandHelpers, DefaultBusinessDayIsTheOpenDaysDate) {
  // A zone left over from an earlier test could move the expected date, so the test starts without
  // one.
  pos::tenant_tz_clear_for_testing();
  testing::ScopedClock clock(SysTime(std::chrono::seconds(1714597800)));  // 2024-05-01T21:10Z, 00:10 in Istanbul
  testing::TestStore store;
  AppContext ctx;
  ctx.db = std::make_shared<db::SharedDb>(store.shared());
  EXPECT_EQ(default_business_day(ctx), "2024-05-02");
  ASSERT_TRUE(store.lock()->exec("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, '2024-05-01T20:30:00+00:00')"));
  // The day was opened at 20:30 UTC, 23:30 on 1 May in Istanbul. It is now past midnight there,
  // but sales still belong to the open day, not to the calendar's 2 May.
  EXPECT_EQ(default_business_day(ctx), "2024-05-01");
}

TEST(DiscountForPriceChange, APriceAwayFromTheMenuNeedsTheDiscountCapability) {
  testing::TestStore store;
  auto db = store.lock();
  // Su costs 0 so that the limit can be tested exactly: 0.001 - 0 is the same double as 0.001,
  // whereas 10.001 - 10 is not.
  ASSERT_TRUE(db->exec("INSERT INTO menu_items(id, name, price) VALUES(1, 'Çay', 10), (2, 'Su', 0)"));
  ASSERT_TRUE(pos::meta_set(*db, "cap_discount", "0"));
  auto line = [](std::optional<std::int64_t> item, double unit_price, std::vector<pos::SelectedModifier> mods = {}) {
    pos::NewOrderItemInput l;
    l.menu_item_id = item;
    l.name = "satır";
    l.unit_price = unit_price;
    l.modifiers = std::move(mods);
    return l;
  };
  auto mod = [](double delta, std::int64_t qty) {
    return pos::SelectedModifier{"ek", delta, std::nullopt, std::nullopt, qty};
  };
  constexpr const char* kRefused = "Bu işlem için yetkiniz yok (indirim kapalı)";
  // The unit price plus each modifier's delta times its quantity is held against the menu price,
  // with 0.001 of slack. For Çay at 10, 7.5 + 2.5 × 1 and 6 + 2 × 2 both match, while 10 + 2.5
  // gives 12.5 and is refused. A price above the menu, such as 11, counts as a change too, and one
  // such line refuses the whole list.
  struct Case {
    std::vector<pos::NewOrderItemInput> lines;
    std::string expected;
  } cases[] = {
      {{line(1, 9.99)}, kRefused},
      {{line(1, 10.0005)}, "pass"},
      {{line(2, 0.001)}, "pass"},  // exactly 0.001 away
      {{line(2, 0.0011)}, kRefused},
      {{line(std::nullopt, 0.5)}, "pass"},  // never examined
      {{line(99, 10)}, kRefused},           // a menu item that cannot be read
      {{line(1, 10, {mod(2.5, 1)})}, kRefused},
      {{line(1, 7.5, {mod(2.5, 1)})}, "pass"},
      {{line(1, 6, {mod(2, 2)})}, "pass"},
      {{line(1, 10, {mod(3, -2)})}, "pass"},  // a negative quantity counts as none
      {{line(1, 10), line(std::nullopt, 1), line(1, 11)}, kRefused},
      {{line(1, std::numeric_limits<double>::infinity())}, kRefused},
      {{}, "pass"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(ensure_discount_for_price_change(*db, c.lines)), c.expected);

  ASSERT_TRUE(pos::meta_set(*db, "cap_discount", "1"));
  // With the capability on, neither a price far from the menu nor an item missing from it matters.
  EXPECT_EQ(outcome(ensure_discount_for_price_change(*db, {line(1, 1), line(99, 1)})), "pass");
}

// The background tasks: each test ends its context, which waits for what was started.
class BackgroundWork : public ::testing::Test {
 protected:
  BackgroundWork() {
    ctx->db = std::make_shared<db::SharedDb>(store.shared());
    ctx->agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
  }
  void pair(std::string api_base, std::string token) {
    config::Config c = default_agent_config();
    c.api_base = std::move(api_base);
    c.device_token = std::move(token);
    ctx->agent->replace_config(c);
  }
  // Runs `start` and waits for what it started; answers what the tasks wrote to standard error.
  template <class F>
  std::string run(F&& start) {
    ::testing::internal::CaptureStderr();
    start(*ctx);
    // Ending the context waits for the tasks, so their output is complete before it is read. ctx
    // is null afterwards: a test that calls run again has to build a new context first.
    ctx.reset();
    return ::testing::internal::GetCapturedStderr();
  }

  std::atomic<int> calls{0};
  testing::TestStore store;
  // Declared last so that it is destroyed first, while the counter and the store its tasks may
  // still use are alive.
  std::unique_ptr<AppContext> ctx = std::make_unique<AppContext>();
};

TEST_F(BackgroundWork, SyncStartsOnlyForAPairedDevice) {
  // Captured by reference and read only after run has waited for the task, so it needs no lock of
  // its own.
  std::string seen_token;
  ctx->sync_cycle = [&](db::SharedDb&, const config::Config& c) -> Status {
    seen_token = c.device_token;
    ++calls;
    return {};
  };
  pair("   ", "cihaz-anahtari");
  spawn_background_sync(*ctx);
  pair("https://bulut.example", " \t");
  spawn_background_sync(*ctx);
  pair("https://bulut.example", "cihaz-anahtari");
  EXPECT_EQ(run(spawn_background_sync), "");
  // The wait covers all three starts, so a sync wrongly begun for the blank address or the blank
  // token would be counted here as well.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(seen_token, "cihaz-anahtari");
}

TEST_F(BackgroundWork, AFailedSyncIsWrittenToStandardErrorWithoutItsCauses) {
  ctx->sync_cycle = [&](db::SharedDb&, const config::Config&) -> Status {
    return fail(Error("sunucuya ulasilamadi", Error("connection refused")));
  };
  pair("https://bulut.example", "cihaz-anahtari");
  // Only the outermost message is printed; the full chain would have added ": connection refused".
  EXPECT_EQ(run(spawn_background_sync), "pos sync push hatasi: sunucuya ulasilamadi\n");
}

TEST_F(BackgroundWork, FiscalFlushReportsFailuresOnStandardError) {
  EXPECT_EQ(run(spawn_fiscal_flush), "");  // nothing installed: nothing started

  ctx = std::make_unique<AppContext>();
  ctx->db = std::make_shared<db::SharedDb>(store.shared());
  ctx->fiscal_export = [&](db::SharedDb& db) -> Status {
    ++calls;
    return db.lock()->exec("SELECT 1");  // the lock is free: the flush does not hold it for the exporter
  };
  EXPECT_EQ(run(spawn_fiscal_flush), "");
  EXPECT_EQ(calls.load(), 1);

  ctx = std::make_unique<AppContext>();
  ctx->db = std::make_shared<db::SharedDb>(store.shared());
  ctx->fiscal_export = [](db::SharedDb&) -> Status { return fail(Error("dosya yazilamadi", Error("disk dolu"))); };
  EXPECT_EQ(run(spawn_fiscal_flush), "mali olay flush hatasi (yutuldu): dosya yazilamadi\n");

  ctx = std::make_unique<AppContext>();
  ctx->db = std::make_shared<db::SharedDb>(store.shared());
  // An exception thrown by the exporter is caught inside the task and gets a line of its own
  // wording, distinct from a returned failure.
  ctx->fiscal_export = [](db::SharedDb&) -> Status { throw std::runtime_error("gorev dustu"); };
  EXPECT_EQ(run(spawn_fiscal_flush), "mali olay flush gorevi calismadi (yutuldu): gorev dustu\n");
}

}  // namespace
}  // namespace morvika::app
