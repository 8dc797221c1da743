// A restore as staff live it through the test bridge: a backup, later sales, refused backups (edited since,
// another business's), a forced restore and the restart that applies it on the same home. What must hold
// afterwards: the audit trail of the restore, new rows whose outbox keys no dropped row held, and what
// staff are told about what the restore dropped.
#include <gtest/gtest.h>

#include <optional>

#include "app/bridge_till.hpp"
#include "config/paths.hpp"
#include "db/db.hpp"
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
            "POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: 2 senkronlanmamış kayıt ve açık bir gün var. Yönetici "
            "onayıyla yine de "
            "devam edilebilir (bu kayıtlar KAYBOLUR). Bu yedek başka bir cihazda alınmış (örneğin değiştirilen bir "
            "kasa); yalnızca bu cihazın yerine geçiyorsa geri yükleyin.");

  // The confirmation counts only the unsent row newer than the backup: the older one is in it.
  EXPECT_EQ(refusal_of("pos_restore_backup", Json{{"path", backup.string()}}),
            "POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: 2 senkronlanmamış kayıt ve açık bir gün var. Yönetici "
            "onayıyla yine de "
            "devam edilebilir (bu kayıtlar KAYBOLUR).");
  value_of("pos_restore_backup", Json{{"path", backup.string()}, {"force", true}, {"approverPin", "9999"}});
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
            "Yedekten geri yüklendi: gönderilmemiş 2 kayıt geri yüklemeyle silindi. Önceki "
            "verinin güvenlik kopyası: " +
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

}  // namespace
}  // namespace morvika::testing
