// A restore as staff live it through the test bridge: a backup, later sales, refused backups (edited since,
// another business's), a forced restore and the restart that applies it on the same home. What must hold
// afterwards: the audit trail of the restore, new rows whose outbox keys no dropped row held, and what
// staff are told about what the restore dropped.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app/bridge_till.hpp"
#include "config/paths.hpp"
#include "db/db.hpp"
#include "fakes/cloud_standin.hpp"
#include "support/db_shape.hpp"
#include "support/temp_dir.hpp"
#include "util/crypto.hpp"

namespace morvika::testing {
namespace {

namespace fs = std::filesystem;

class RestoreBridge : public BridgeTill {
 protected:
  // The answer {ok, value|error} of a command on the running bridge.
  Json ask(const std::string& command, const Json& args) {
    httplib::Client& c = restarted ? *again : client;
    auto r = c.Post(("/invoke/" + command).c_str(), to_text(args), "application/json");
    if (!r) return Json{{"ok", false}, {"error", "no answer"}};
    return Json::parse(r->body);
  }
  Json value_of(const std::string& command, const Json& args) {
    Json a = ask(command, args);
    EXPECT_TRUE(a["ok"].get<bool>()) << command << ": " << a.dump();
    return a.value("value", Json());
  }
  std::string refusal_of(const std::string& command, const Json& args) {
    Json a = ask(command, args);
    EXPECT_FALSE(a["ok"].get<bool>()) << command << ": " << a.dump();
    return a.value("error", std::string());
  }

  // Stops the running bridge, lets `between` work on the home's files, and starts the program again.
  template <class F>
  void restart(F between) {
    if (restarted) {
      again.reset();
      restarted->stop();
      restarted.reset();
    } else {
      bridge.stop();
    }
    between();
    restarted.emplace();
    again.emplace("127.0.0.1", restarted->port());
  }

  static void on_db(const fs::path& file, std::string_view sql) {
    auto db = db::Db::open(file, db::OpenMode::read_write);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec(sql).has_value()) << sql;
  }
  // A copy of `backup` under `name` with `sql` applied; `honest` keeps a digest of the result beside it (a
  // backup another till made), otherwise the original's (a backup edited after it was made).
  static fs::path variant(const fs::path& backup, std::string_view name, std::string_view sql, bool honest) {
    fs::path copy = config::backups_dir() / name;
    fs::copy_file(backup, copy);
    on_db(copy, sql);
    fs::path sum = copy;
    sum += ".sha256";
    fs::path original_sum = backup;
    original_sum += ".sha256";
    write_text(sum, honest ? sha256_file_hex(copy).value() : read_text(original_sum));
    return copy;
  }

  // One line of the counter sale back in cash.
  void refund_one(std::int64_t order, const std::string& item, double price) {
    Json input{
        {"order_local_id", order},
        {"method", "nakit"},
        {"reason", "müşteri iade etti"},
        {"full", false},
        {"lines", Json::array({Json{{"name", item}, {"qty", 1}, {"amount", price}, {"menu_item_id", menu.at(item)}}})}};
    value_of("pos_refund_order", Json{{"input", input}});
  }

  // The outbox keys of the checks opened and the refunds made, in the order they were queued.
  std::vector<std::string> outbox_keys(std::string_view operation = "session.create") {
    std::vector<std::string> keys;
    auto db = db::Db::open(config::db_path(), db::OpenMode::read_only);
    EXPECT_TRUE(db.has_value());
    auto st = db->query("SELECT idempotency_key FROM sync_queue WHERE operation = ?1 ORDER BY id", operation);
    while (st->step().value()) keys.push_back(st->get_text(0));
    return keys;
  }

  // The rows of a read of the till's database, one text per row (the columns joined by "|").
  static std::vector<std::string> till_rows(std::string_view sql) { return file_rows(config::db_path(), sql); }

  // The till paired with `cloud`, sending what it queued.
  void pair_with(const CloudStandin& cloud) {
    host("seed/config", Json{{"apiBase", cloud.base_url()}, {"token", "kasa-a"}, {"printer", {{"port", till.port()}}}});
  }
  // Until the cloud has all the till queued: a cycle the background loop runs meanwhile is waited out.
  void sync() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Json status;
    while (std::chrono::steady_clock::now() < deadline) {
      status = value_of("pos_sync_now", Json::object());
      if (status.value("pending", -1) == 0 && status.value("online", false)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the cloud did not take what the till queued: " << status.dump();
  }
  std::int64_t open_check(std::int64_t table, const std::string& item, double price) {
    std::int64_t check = value_of("pos_open_session", Json{{"tableId", table}, {"guestCount", 2}})["local_id"];
    value_of("pos_send_order", Json{{"input", {{"session_id", check}, {"items", Json::array({line(item, price, 1)})}}},
                                    {"clientRequestId", fmt::format("masa-{}-{}", check, item)}});
    return check;
  }
  void close_check(std::int64_t check) {
    value_of("pos_close_session",
             Json{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}, {"accountId", nullptr}});
  }
  void reopen_check(std::int64_t check) {
    value_of("pos_reopen_session", Json{{"sessionId", check}, {"reason", "yanlış yöntem"}, {"approverPin", "9999"}});
  }
  std::int64_t sell(const std::string& item, double price) {
    Json sale{
        {"payment_method", "nakit"}, {"meal_card_provider", nullptr}, {"items", Json::array({line(item, price, 1)})}};
    return value_of("pos_create_order_counter", Json{{"input", sale}})["local_id"];
  }
  // The program started on this home and killed, as by a power cut, when a restore it puts in place reaches `step`.
  static void start_killed_at(const char* step) {
    EnvGuard env;
    env.set("MORVIKA_TEST_RESTORE_KILL_AT", step);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {MORVIKA_BRIDGE_BIN, "--port", "0", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, MORVIKA_BRIDGE_BIN, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << ": " << status;
  }
  // A check opened after `backup`, known to the cloud and ordered on by QR, then `restores` restores of the
  // backup and new guests on its table: none of the gone check's QR order is theirs.
  void next_guests_after_restores(int restores);
  void restore_forced(const fs::path& backup) {
    value_of("pos_restore_backup", Json{{"path", backup.string()}, {"force", true}, {"approverPin", "9999"}});
  }

  std::optional<BridgeProcess> restarted;
  std::optional<httplib::Client> again;
};

TEST_F(RestoreBridge, ARestoreKeepsItsTraceLendsNoKeyAndTellsStaffWhatItDropped) {
  pay_mode("immediate");
  restart([] {
    on_db(config::db_path(),
          "INSERT OR REPLACE INTO meta(key, value) VALUES('tenant_id', '7'), ('device_id', 'kasa-1')");
  });
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_day_open", Json{{"openingFloat", 100}});
  std::int64_t kept = value_of("pos_open_session", Json{{"tableId", 1}, {"guestCount", 2}})["local_id"];
  Json sale{{"payment_method", "nakit"},
            {"meal_card_provider", nullptr},
            {"items", Json::array({line("Ayran", 40, 1), line("Çay", 15, 1), line("Lahmacun", 80, 1)})}};
  std::int64_t order = value_of("pos_create_order_counter", Json{{"input", sale}})["local_id"];
  refund_one(order, "Ayran", 40);
  const std::vector<std::string> refunds_kept = outbox_keys("refund.create");
  ASSERT_EQ(refunds_kept.size(), 1u);
  Json backup_info = value_of("pos_backup_now", Json::object());
  const fs::path backup = backup_info["path"].get<std::string>();

  // Later service the backup does not hold.
  std::int64_t dropped = value_of("pos_open_session", Json{{"tableId", 2}, {"guestCount", 3}})["local_id"];
  refund_one(order, "Çay", 15);
  const std::string dropped_refund_key = outbox_keys("refund.create").back();
  ASSERT_EQ(outbox_keys(), (std::vector<std::string>{fmt::format("session.create:{}", kept),
                                                     fmt::format("session.create:{}", dropped)}));

  // An edited backup (prices ×10) is refused, whatever digest the page passes; the listing shows the digest
  // kept when it was made, so its check fails on the page too.
  fs::path edited = variant(backup, "pos-2025-01-01-0000.db", "UPDATE menu_items SET price = price * 10", false);
  EXPECT_EQ(refusal_of("pos_restore_backup", Json{{"path", edited.string()}, {"force", true}, {"approverPin", "9999"}}),
            "yedek alındıktan sonra değiştirilmiş (sağlama toplamı tutmuyor) — geri yükleme iptal");
  for (const Json& listed : value_of("pos_list_backups", Json::object())) {
    if (listed["path"] != edited.string()) continue;
    Json check = value_of("pos_verify_backup", Json{{"path", edited.string()}, {"expectedSha256", listed["sha256"]}});
    EXPECT_EQ(check["checksum_ok"], false);
  }
  // Another business's backup is refused even when forced.
  fs::path foreign =
      variant(backup, "pos-2025-01-02-0000.db", "UPDATE meta SET value = '8' WHERE key = 'tenant_id'", true);
  EXPECT_EQ(
      refusal_of("pos_restore_backup", Json{{"path", foreign.string()}, {"force", true}, {"approverPin", "9999"}}),
      "yedek başka bir işletmeye ait — geri yükleme iptal");
  // Another device's backup of the same business (a replaced till) asks first, and says so.
  fs::path other_device =
      variant(backup, "pos-2025-01-03-0000.db", "UPDATE meta SET value = 'kasa-eski' WHERE key = 'device_id'", true);
  EXPECT_EQ(refusal_of("pos_restore_backup", Json{{"path", other_device.string()}}),
            "POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: 2 senkronlanmamış kayıt ve açık bir gün var; yedekte "
            "olmayan: 1 iade, 15,00 TL; buluta gönderilmemiş olanları bulutta da yok. Yönetici onayıyla yine de "
            "devam edilebilir (bu kayıtlar KAYBOLUR). Bu yedek başka bir cihazda alınmış (örneğin değiştirilen bir "
            "kasa); yalnızca bu cihazın yerine geçiyorsa geri yükleyin.");

  // The confirmation counts only the unsent row newer than the backup: the older one is in it. So does what
  // it says of the money: the refund made since.
  EXPECT_EQ(refusal_of("pos_restore_backup", Json{{"path", backup.string()}}),
            "POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: 2 senkronlanmamış kayıt ve açık bir gün var; yedekte "
            "olmayan: 1 iade, 15,00 TL; buluta gönderilmemiş olanları bulutta da yok. Yönetici onayıyla yine de "
            "devam edilebilir (bu kayıtlar KAYBOLUR).");
  // A PIN typed in the window is checked, also beside the manager at the till: a wrong one forces nothing.
  EXPECT_EQ(
      refusal_of("pos_restore_backup", Json{{"path", backup.string()}, {"force", true}, {"approverPin", "0000"}}),
      "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_FALSE(fs::exists(config::pending_restore_path()));
  // The manager at the till needs none, and the window asks for none.
  value_of("pos_restore_backup", Json{{"path", backup.string()}, {"force", true}});
  restart([] {});
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});

  // What staff are told, until they close it.
  Json notice = value_of("pos_restore_notice", Json::object());
  ASSERT_TRUE(notice.is_object()) << notice.dump();
  const std::string safety = notice["safety_copy"].get<std::string>();
  EXPECT_TRUE(fs::exists(safety)) << safety;
  EXPECT_TRUE(fs::path(safety).filename().string().starts_with("pre-restore-"));
  EXPECT_EQ(notice["dropped"], 2);
  EXPECT_EQ(notice["backup_path"], fs::canonical(backup).string());
  EXPECT_EQ(notice["message"],
            "Yedekten geri yüklendi: gönderilmemiş 2 kayıt geri yüklemeyle silindi. Yedekte olmayan 1 iade, 15,00 TL "
            "(nakit -15,00 TL) kasadan çıktı; buluta gönderilmemiş olanları bulutta da yok — kasayı bunlara göre "
            "sayın. Önceki verinin güvenlik kopyası: " +
                safety);

  // The audit trail: the refused attempts, the forced one with its approver, and the restore itself.
  std::vector<std::string> trail;
  const int m = manager.get<int>();
  for (const Json& row : value_of("pos_audit_log_list", Json{{"limit", 50}})) {
    std::string action = row["action"];
    if (!action.starts_with("restore_backup")) continue;
    auto who = [&](const char* key) {
      return row[key].is_null() ? std::string("-") : std::to_string(row[key].get<int>());
    };
    trail.push_back(fmt::format("{}|{}|{}|{}", action, row.value("new_value", Json("")).get<std::string>(),
                                who("staff_id"), who("approved_by")));
  }
  std::sort(trail.begin(), trail.end());
  EXPECT_EQ(trail, (std::vector<std::string>{
                       fmt::format("restore_backup_applied|dropped=2 safety_copy={}|-|-", safety),
                       fmt::format("restore_backup_blocked|pending=2 day_open=true other_device=true|{}|-", m),
                       fmt::format("restore_backup_blocked|pending=2 day_open=true|{}|-", m),
                       // The manager at the till forced it: the row names them.
                       fmt::format("restore_backup_forced|pending=2 day_open=true|{}|-", m),
                   }));

  // The next check takes an id, and so an outbox key, that the dropped one never held; the row the backup
  // queued keeps its key.
  std::int64_t next = value_of("pos_open_session", Json{{"tableId", 2}, {"guestCount", 1}})["local_id"];
  EXPECT_GT(next, dropped);
  EXPECT_EQ(outbox_keys(),
            (std::vector<std::string>{fmt::format("session.create:{}", kept), fmt::format("session.create:{}", next)}));
  // So does the next refund: the dropped one's key stays its own.
  refund_one(order, "Lahmacun", 80);
  std::vector<std::string> refunds = outbox_keys("refund.create");
  ASSERT_EQ(refunds.size(), 2u);
  EXPECT_EQ(refunds[0], refunds_kept[0]);
  EXPECT_NE(refunds[1], dropped_refund_key);
  EXPECT_EQ(dropped_refund_key, "refund:2");
  EXPECT_EQ(refunds[1], "refund:3");

  // Closed, the notice stays closed across the next start.
  value_of("pos_restore_notice_dismiss", Json::object());
  restart([] {});
  EXPECT_TRUE(value_of("pos_restore_notice", Json::object()).is_null());
}

// A backup, then two sales the cloud took: a restore of the backup takes them off the till and its Z while the
// cloud and the drawer keep them. Staff are told so before they force it and after it, with the money by method.
TEST_F(RestoreBridge, SalesTheCloudHoldsThatTheBackupLacksAreToldBeforeAndAfterTheRestore) {
  CloudStandin cloud;
  pair_with(cloud);
  pay_mode("immediate");
  sync();
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_day_open", Json{{"openingFloat", 100}});
  const fs::path backup = value_of("pos_backup_now", Json::object())["path"].get<std::string>();

  Json sale{{"payment_method", "nakit"},
            {"meal_card_provider", nullptr},
            {"items", Json::array({line("Ayran", 40, 1), line("Çay", 15, 2)})}};
  EXPECT_EQ(value_of("pos_create_order_counter", Json{{"input", sale}})["total"], 70);
  const std::int64_t check = value_of("pos_open_session", Json{{"tableId", 1}, {"guestCount", 4}})["local_id"];
  value_of("pos_send_order",
           Json{{"input",
                 {{"session_id", check},
                  {"items", Json::array({line("Adana", 250, 1), line("Lahmacun", 80, 1), line("Ayran", 40, 2),
                                         line("Çay", 15, 1)})}}},
                {"clientRequestId", "masa-1"}});
  close_check(check);
  sync();

  EXPECT_EQ(refusal_of("pos_restore_backup", Json{{"path", backup.string()}}),
            "POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: 0 senkronlanmamış kayıt ve açık bir gün var; yedekte "
            "olmayan: 2 satış, 495,00 TL; bulut bunları tutuyor. Yönetici onayıyla yine de devam edilebilir (bu "
            "kayıtlar KAYBOLUR).");
  restore_forced(backup);
  restart([] {});
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  const Json notice = value_of("pos_restore_notice", Json::object());
  ASSERT_TRUE(notice.is_object()) << notice.dump();
  EXPECT_EQ(notice["message"],
            "Yedekten geri yüklendi: gönderilmemiş kayıt kaybolmadı. Yedekte olmayan 2 satış, 495,00 TL (nakit "
            "495,00 TL) kasadan çıktı; bulut bunları tutuyor — kasayı bunlara göre sayın. Önceki verinin güvenlik "
            "kopyası: " +
                notice["safety_copy"].get<std::string>());
}

// A till and a cloud that honours keys (it keeps the first content sent under a key): a backup, changes the cloud
// took, a forced restore and a restart, the same checks changed again, a day closed, sent, reopened and closed again.
// The cloud ends with the till's checks and the till's Z of the day, it never got two contents under one key nor two
// orders of one number, and the fiscal files hold one Z per business and day, the standing one.
TEST_F(RestoreBridge, AfterARestoreTheCloudEndsWithTheTillsStateAndTheFilesWithOneZPerBusinessAndDay) {
  CloudStandin cloud;
  const fs::path ledger = home.home() / "mali";
  seed_dessert_shop(ledger);
  pair_with(cloud);
  pay_mode("immediate");
  host("seed/tables", Json::array({Json{{"id", 1}}, Json{{"id", 4}}, Json{{"id", 5}}, Json{{"id", 6}}}));
  sync();  // the till learns its business from the cloud before it sells
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_day_open", Json{{"openingFloat", 100}});
  const std::int64_t moved = open_check(4, "Adana", 250);
  const std::int64_t reopened = open_check(1, "Ayran", 40);
  sell("Çay", 15);
  value_of("pos_fiscal_flush", Json::object());
  // A check's close writes its sale to the files only at the next export: the backup holds it unwritten.
  close_check(reopened);
  sync();
  const fs::path backup = value_of("pos_backup_now", Json::object())["path"].get<std::string>();
  // The closed check's sale, still pending in the backup, goes to the files now.
  value_of("pos_fiscal_flush", Json::object());

  // After the backup: the check moved to table 5, the closed one reopened and closed again, a sale; all sent.
  value_of("pos_transfer_session", Json{{"sessionId", moved}, {"targetTableId", 5}});
  reopen_check(reopened);
  close_check(reopened);
  sell("Lahmacun", 80);
  sync();

  restore_forced(backup);
  restart([] {});
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  // The same checks changed again: the move to table 6 and a second reopening reach the cloud.
  value_of("pos_transfer_session", Json{{"sessionId", moved}, {"targetTableId", 6}});
  reopen_check(reopened);
  close_check(reopened);
  sell("Pide", 170);
  sync();

  // The day closed and sent, reopened, a sale, closed again and sent.
  close_check(moved);
  const std::int64_t day = value_of("pos_day_current", Json::object())["id"];
  value_of("pos_day_close", Json{{"countedCash", 0}, {"varianceReason", "sayım sonra"}, {"approverPin", "9999"}});
  sync();
  value_of("pos_day_reopen", Json{{"daySessionId", day}, {"reason", "unutulan satış"}, {"approverPin", "9999"}});
  sell("Baklava", 33.20);
  value_of("pos_day_close", Json{{"countedCash", 0}, {"varianceReason", "sayım sonra"}, {"approverPin", "9999"}});
  sync();

  const Json state = Json::parse(cloud.state_json());
  EXPECT_EQ(state["key_conflicts"], Json::array()) << state["key_conflicts"].dump();
  // The cloud's checks are the till's.
  std::vector<std::string> cloud_checks;
  for (const Json& c : state["checks"])
    cloud_checks.push_back(fmt::format("{}|{}|{}", c["id"].get<std::int64_t>(), c["table_id"].get<std::int64_t>(),
                                       c["status"].get<std::string>()));
  EXPECT_EQ(cloud_checks, till_rows("SELECT server_id, table_id, status FROM sessions ORDER BY server_id"));
  EXPECT_EQ(till_rows(fmt::format("SELECT table_id FROM sessions WHERE local_id = {}", moved)),
            std::vector<std::string>{"6"});
  // Every order the cloud was sent has a number of its own.
  std::map<std::string, int> numbers;
  for (const Json& r : Json::parse(cloud.request_log_json())) {
    if (r["path"] == "/api/v1/pos/orders") ++numbers[r["body"]["order"]["local_order_ref"].get<std::string>()];
  }
  EXPECT_EQ(numbers.size(), 6u);
  for (const auto& [number, times] : numbers) EXPECT_EQ(times, 1) << number;
  // The day stands in the cloud with the till's last Z.
  ASSERT_EQ(state["days"].size(), 1u);
  const Json& z = state["days"][0]["z"];
  EXPECT_EQ(state["days"][0]["key"], fmt::format("day:{}:2", day));
  const Json report = value_of("pos_day_report", Json{{"daySessionId", day}});
  EXPECT_EQ(z["total_revenue"], report["total_revenue"]);
  EXPECT_EQ(z["closed_at"], till_rows(fmt::format("SELECT closed_at FROM day_sessions WHERE id = {}", day)).at(0));

  // The files: every event once, and one Z per business and day, the last close's.
  std::map<std::int64_t, int> events;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::string>> zs;
  value_of("pos_fiscal_flush", Json::object());
  for (const auto& entry : fs::directory_iterator(ledger)) {
    std::ifstream in(entry.path());
    for (std::string text; std::getline(in, text);) {
      const Json l = Json::parse(text);
      ++events[l["id"].get<std::int64_t>()];
      if (l["kind"] != "z_report") continue;
      zs[{l["day_session_id"].get<std::int64_t>(), l["business_id"].get<std::int64_t>()}].push_back(
          l["payload"]["closed_at"].get<std::string>());
    }
  }
  for (const auto& [id, times] : events) EXPECT_EQ(times, 1) << "fiscal event " << id;
  ASSERT_EQ(zs.size(), 2u);
  for (const auto& [at, closes] : zs) {
    EXPECT_EQ(closes, std::vector<std::string>{z["closed_at"].get<std::string>()})
        << "day " << at.first << " business " << at.second;
  }
}

// The shortest evening that showed it: an order sent, a backup, the cloud takes the order, the backup restored
// (it holds the order unsent), a line lowered. The cloud keeps one content under the order's key and hears of
// the lowered line by a revision of its own.
TEST_F(RestoreBridge, AnOrderTheCloudTookBeforeARestoreChangesByARevisionNotUnderItsKey) {
  CloudStandin cloud;
  pair_with(cloud);
  pay_mode("immediate");
  sync();
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_day_open", Json{{"openingFloat", 100}});
  const std::int64_t check = value_of("pos_open_session", Json{{"tableId", 1}, {"guestCount", 2}})["local_id"];
  const Json order = value_of("pos_send_order",
                              Json{{"input", {{"session_id", check}, {"items", Json::array({line("Ayran", 40, 3)})}}},
                                   {"clientRequestId", "masa-1-ayran"}});
  const fs::path backup = value_of("pos_backup_now", Json::object())["path"].get<std::string>();
  sync();

  restore_forced(backup);
  restart([] {});
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_amend_order_item", Json{{"orderId", order["local_id"]},
                                        {"itemId", order["items"][0]["local_id"]},
                                        {"newQty", 1},
                                        {"reason", "musteri_vazgecti"}});
  sync();

  const Json state = Json::parse(cloud.state_json());
  EXPECT_EQ(state["key_conflicts"], Json::array()) << state["key_conflicts"].dump();
  std::vector<std::int64_t> updated;
  for (const Json& r : Json::parse(cloud.request_log_json())) {
    const std::string path = r["path"];
    if (!path.starts_with("/api/v1/pos/orders/") || !path.ends_with("/update")) continue;
    ASSERT_EQ(r["body"]["items"].size(), 1u) << r.dump();
    updated.push_back(r["body"]["items"][0]["qty"].get<std::int64_t>());
  }
  EXPECT_EQ(updated, std::vector<std::int64_t>{1});
}

// An account sale cancelled after the backup, the credit taken by the cloud, then the restore and the same sale
// cancelled again: the credit of the same debit goes under the same key, and the cloud took that key with its
// first content. The till queues nothing new under it: the cloud's credit stands.
TEST_F(RestoreBridge, ACreditTheCloudTookBeforeARestoreIsNotQueuedAgainWithOtherContent) {
  CloudStandin cloud;
  pair_with(cloud);
  pay_mode("immediate");
  at("2026-12-14T18:00");
  sync();
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_day_open", Json{{"openingFloat", 100}});
  const std::int64_t account = value_of("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}})["local_id"];
  Json sale{{"payment_method", "account"},
            {"account_id", account},
            {"items", Json::array({line("Ayran", 40, 2)})}};
  const std::int64_t order = value_of("pos_create_order_counter", Json{{"input", sale}})["local_id"];
  const fs::path backup = value_of("pos_backup_now", Json::object())["path"].get<std::string>();
  const Json cancel{{"orderId", order}, {"reason", "musteri_vazgecti"}, {"approverPin", "9999"}};
  value_of("pos_cancel_counter_order", cancel);
  sync();
  const auto credits = [] {
    return till_rows("SELECT idempotency_key, payload_json FROM sync_queue WHERE operation = 'ar.upsert' AND "
                     "payload_json LIKE '%\"credit\"%'");
  };
  const std::vector<std::string> taken = credits();
  ASSERT_EQ(taken.size(), 1u);

  restore_forced(backup);
  restart([] {});
  // Later in the evening: the credit made now has another time than the one the cloud took.
  again->Post("/test-host/clock", to_text(Json{{"at", "2026-12-14T23:00:00+03:00"}}), "application/json");
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_cancel_counter_order", cancel);
  EXPECT_EQ(credits(), taken);
  sync();

  const Json state = Json::parse(cloud.state_json());
  EXPECT_EQ(state["key_conflicts"], Json::array()) << state["key_conflicts"].dump();
}

// A check opened, known to the cloud and ordered on by QR after the backup is gone from the restored till; the
// cloud still sends its QR order for the table, where new guests now sit.
void RestoreBridge::next_guests_after_restores(int restores) {
  CloudStandin cloud;
  pair_with(cloud);
  sync();
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_day_open", Json{{"openingFloat", 100}});
  const fs::path backup = value_of("pos_backup_now", Json::object())["path"].get<std::string>();
  const std::int64_t check = value_of("pos_open_session", Json{{"tableId", 1}, {"guestCount", 2}})["local_id"];
  sync();
  const Json known = value_of("pos_get_session", Json{{"sessionId", check}});
  ASSERT_TRUE(known["server_id"].is_number_integer()) << known.dump();
  nlohmann::ordered_json qr = nlohmann::ordered_json::array();
  qr.push_back(
      {{"id", 9001},
       {"table_id", 1},
       {"session_id", known["server_id"]},
       {"session_status", "open"},
       {"order_no", 41},
       {"status", "new"},
       {"source", "qr"},
       {"total", 55.25},
       {"items", {{{"name_snapshot", "Lahmacun"}, {"qty", 1}, {"unit_price", 55.25}, {"line_total", 55.25}}}}});
  cloud.set_remote_orders(qr);

  for (int i = 0; i < restores; ++i) {
    restore_forced(backup);
    restart([] {});
  }
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  sync();
  const Json next = value_of("pos_open_session", Json{{"tableId", 1}, {"guestCount", 3}});
  sync();
  const Json seated = value_of("pos_get_session", Json{{"sessionId", next["local_id"]}});
  EXPECT_EQ(seated["remote_orders"], Json::array()) << seated.dump();
  EXPECT_EQ(seated["total"], 0.0);
}

TEST_F(RestoreBridge, TheQrOrderOfACheckARestoreWentBackPastIsNotTheNextGuests) { next_guests_after_restores(1); }

// A second restore of the same backup goes back past that check too, though the backup holds no record of the
// first restore.
TEST_F(RestoreBridge, TheQrOrderOfACheckTwoRestoresWentBackPastIsNotTheNextGuests) { next_guests_after_restores(2); }

// A restore that did not happen is told to staff where a restore is told, with its reason: one the program was
// killed in the middle of (the till keeps what it had, the last sale included, and nothing of the restore is left
// beside the database), and one refused at start because the backup changed after it was asked for.
TEST_F(RestoreBridge, ARestoreKilledMidwayAndOneRefusedAtStartAreToldOnTheNotice) {
  pay_mode("immediate");
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  value_of("pos_day_open", Json{{"openingFloat", 100}});
  sell("Çay", 15);
  const fs::path backup = value_of("pos_backup_now", Json::object())["path"].get<std::string>();
  sell("Lahmacun", 80);
  const std::string kept = " Veriler geri yükleme isteğinden önceki gibi duruyor.";
  auto failures = [&] {
    std::vector<std::string> out;
    for (const Json& row : value_of("pos_audit_log_list", Json{{"limit", 50}}))
      if (row["action"] == "restore_backup_failed") out.push_back(row["reason"].get<std::string>());
    return out;
  };

  restore_forced(backup);
  restart([] { start_killed_at("sidecars_aside"); });
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  Json notice = value_of("pos_restore_notice", Json::object());
  EXPECT_EQ(notice["message"],
            "Yedekten geri yükleme YAPILMADI: geri yükleme yarıda kesildi (program kapandı)." + kept);
  EXPECT_EQ(notice["restored"], false);
  EXPECT_EQ(notice["backup_path"], fs::canonical(backup).string());
  EXPECT_EQ(failures(),
            std::vector<std::string>{"geri yükleme yapılmadı: geri yükleme yarıda kesildi (program kapandı)"});
  EXPECT_EQ(till_rows("SELECT COUNT(*) FROM orders"), std::vector<std::string>{"2"});
  for (const auto& entry : fs::directory_iterator(config::config_dir()))
    EXPECT_FALSE(entry.path().filename().string().find("restore-") != std::string::npos &&
                 !entry.path().filename().string().starts_with("pre-restore-"))
        << entry.path();

  restore_forced(backup);
  restart([&] { on_db(backup, "UPDATE meta SET value = value || '-degisti' WHERE key = 'device_id'"); });
  value_of("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  notice = value_of("pos_restore_notice", Json::object());
  EXPECT_EQ(notice["message"],
            "Yedekten geri yükleme YAPILMADI: yedek checksum uyusmuyor (beklenen dosya degil) — geri yukleme iptal "
            "edildi." +
                kept);
  EXPECT_EQ(failures().size(), 2u);
  EXPECT_EQ(till_rows("SELECT COUNT(*) FROM orders"), std::vector<std::string>{"2"});

  // Closed, it stays closed.
  value_of("pos_restore_notice_dismiss", Json::object());
  restart([] {});
  EXPECT_TRUE(value_of("pos_restore_notice", Json::object()).is_null());
}

}  // namespace
}  // namespace morvika::testing
