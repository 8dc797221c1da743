#include "pos/sync/account_delta.hpp"

#include <set>
#include <string>
#include <vector>

#include "logging/log.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/json_lenient.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";

struct PulledAccount {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> note;
  bool is_active = true;
  bool has_credit_limit = false;  // the member is there, whatever it holds
  std::optional<double> credit_limit;
};

PulledAccount read_account(const Json& data) {
  PulledAccount a;
  a.name = json_opt_str(json_member(data, "name")).value_or("Cari");
  a.phone = json_opt_str(json_member(data, "phone"));
  a.note = json_opt_str(json_member(data, "note"));
  if (const Json* active = json_member(data, "is_active"); active != nullptr && active->is_boolean())
    a.is_active = active->get<bool>();
  if (const Json* limit = json_member(data, "credit_limit")) {
    a.has_credit_limit = true;
    if (limit->is_number()) a.credit_limit = limit->get<double>();
  }
  return a;
}

// Conflicts the cloud settles for good: with a reason the rows are refused for good (dead until requeued);
// otherwise its version of the account, when it sends one, replaces ours and the rows count as delivered.
Status apply_conflicts(db::Db& db, const Json& answer, const OutboxRowsByUid& sent) {
  for (const Json& conflict : delta_array(answer, "conflicts")) {
    const auto* rows = delta_sent_rows(sent, json_get_str(conflict, "uid"));
    if (rows == nullptr) continue;
    if (const Json* reason = json_member(conflict, "reason"); reason != nullptr && reason->is_string()) {
      const std::string note = "sunucu reddi: " + reason->get<std::string>();
      for (const auto& [id, key] : *rows) {
        TRY(
            db.run("UPDATE sync_queue SET attempts = ?1, last_error = ?2 WHERE id = ?3 AND idempotency_key = ?4 AND "
                   "synced_at IS NULL",
                   OUTBOX_DEAD_ATTEMPTS, note, id, key));
      }
      continue;
    }
    if (const Json* current = json_member(conflict, "current"); current != nullptr && !current->is_null()) {
      const Json* data = json_member(*current, "data");
      TRY(ar_account_apply(db, json_get_str(conflict, "uid"), json_as_i64(json_member(*current, "rev")).value_or(1),
                           json_get_bool(*current, "deleted", false), data != nullptr ? *data : *current));
    }
    TRY(outbox_mark_synced(db, *rows));
  }
  return {};
}

// The stored form of a pulled transaction time: the same instant in UTC when it reads as RFC 3339, any other
// text as it is, the current time when there is none.
std::string tx_created_at(const Json& data) {
  const Json* v = json_member(data, "created_at");
  if (v == nullptr || !v->is_string()) return now_store();
  const auto& text = v->get_ref<const std::string&>();
  auto parsed = parse_rfc3339(text);
  return parsed ? format_store(*parsed) : text;
}

// One pulled transaction; the account it touched when a new row was stored.
Result<std::optional<std::int64_t>> apply_transaction(db::Db& db, const DeltaEntry& e) {
  const std::string account_uid = json_get_str(e.data, "account_uid");
  const std::string type = json_get_str(e.data, "type");
  if (account_uid.empty() || (type != "credit" && type != "debit")) return std::nullopt;
  // Only a whole number of kuruş is an amount. Booking anything else as 0 would spend the uid, and a corrected
  // delivery of the same transaction could then never land.
  const Json* cents = json_member(e.data, "amount_cents");
  const auto amount_cents =
      cents != nullptr && cents->is_number_integer() ? json_as_i64(cents) : std::optional<std::int64_t>();
  if (!amount_cents) {
    log::write(log::Level::warn, kLogTarget, "AR delta ar_tx tutari tam sayi kurus degil — atlaniyor",
               {{"uid", quote_for_log(e.uid)}});
    return std::nullopt;
  }
  const auto account =
      TRY(db.query_value<std::int64_t>("SELECT local_id FROM ar_accounts WHERE uid = ?1", account_uid));
  if (!account) return std::nullopt;  // an account this device does not have
  TRY(
      db.run("INSERT OR IGNORE INTO ar_transactions(account_local_id, kind, amount, order_local_id, note, method, "
             "created_at, uid, order_uid, origin_local) VALUES(?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, 0)",
             *account, type, kurus_to_lira(*amount_cents), json_opt_str(json_member(e.data, "note")),
             json_opt_str(json_member(e.data, "method")), tx_created_at(e.data), e.uid,
             json_opt_str(json_member(e.data, "order_uid"))));
  if (db.changes() == 0) return std::nullopt;  // stored before
  return account;
}

Status apply_changes(db::Db& db, const Json& answer) {
  std::set<std::int64_t> touched;  // ordered and without repeats: one recompute per account
  for (const Json& entry : delta_array(answer, "delta")) {
    const DeltaEntry e = delta_entry_read(entry);
    if (e.uid.empty() || e.kind.empty()) continue;
    if (e.kind == "ar_tx") {
      if (auto account = TRY(apply_transaction(db, e))) touched.insert(*account);
    } else if (e.kind == "ar_account") {
      TRY(ar_account_apply(db, e.uid, e.rev, e.deleted, e.data));
    } else {
      log::write(log::Level::warn, kLogTarget, "bilinmeyen AR delta kind — atlaniyor",
                 {{"kind", quote_for_log(e.kind)}, {"uid", quote_for_log(e.uid)}});
    }
  }
  for (std::int64_t account : touched) {
    TRY(
        db.run("UPDATE ar_accounts SET balance = ROUND(COALESCE(( SELECT SUM(CASE WHEN t.kind = 'debit' THEN t.amount "
               "ELSE -t.amount END) FROM ar_transactions t WHERE t.account_local_id = ?1 ), 0), 2) WHERE local_id = ?1",
               account));
  }
  return {};
}

}  // namespace

Status ar_account_apply(db::Db& db, std::string_view uid, std::int64_t rev, bool deleted, const Json& data) {
  struct Stored {
    std::int64_t local_id;
    std::int64_t rev;
    double balance;
  };
  std::optional<Stored> stored;
  {
    auto st = TRY(db.query("SELECT local_id, COALESCE(rev,1), balance FROM ar_accounts WHERE uid = ?1", uid));
    if (TRY(st.step())) stored = Stored{st.get<std::int64_t>(0), st.get<std::int64_t>(1), st.get<double>(2)};
  }
  const PulledAccount a = read_account(data);
  const std::string now = now_store();
  if (!stored) {
    return db.run(
        "INSERT INTO ar_accounts(name, phone, balance, note, created_at, updated_at, uid, rev, source, is_active, "
        "deleted, credit_limit) VALUES(?1, ?2, 0, ?3, ?4, ?4, ?5, ?6, 'platform', ?7, ?8, ?9)",
        a.name, a.phone, a.note, now, uid, rev, a.is_active, deleted, a.credit_limit);
  }
  if (stored->rev > rev) return {};
  // An account that still owes or is owed money stays, whatever the cloud says.
  const bool deleted_written = deleted && round2(stored->balance) == 0.0;
  if (a.has_credit_limit) {
    return db.run(
        "UPDATE ar_accounts SET name = ?2, phone = ?3, note = ?4, is_active = ?5, deleted = ?6, rev = ?7, source = "
        "'platform', updated_at = ?8, credit_limit = ?9 WHERE local_id = ?1",
        stored->local_id, a.name, a.phone, a.note, a.is_active, deleted_written, rev, now, a.credit_limit);
  }
  return db.run(
      "UPDATE ar_accounts SET name = ?2, phone = ?3, note = ?4, is_active = ?5, deleted = ?6, rev = ?7, source = "
      "'platform', updated_at = ?8 WHERE local_id = ?1",
      stored->local_id, a.name, a.phone, a.note, a.is_active, deleted_written, rev, now);
}

Status ar_delta_apply(const db::SharedDb& shared, const Json& answer, const OutboxRowsByUid& sent) {
  auto db = shared.lock();
  auto tx = TRY(db->begin());
  for (const Json& verdict : delta_array(answer, "applied"))
    TRY(delta_verdict_apply(*db, sent, verdict, RefusalRule::permission));
  TRY(apply_conflicts(*db, answer, sent));
  TRY(apply_changes(*db, answer));
  TRY(delta_cursor_advance(*db, "ar_cursor", answer));
  TRY(meta_set(*db, "ar_synced_at", now_store()));
  return tx.commit();
}

Status ar_delta_sync(const db::SharedDb& shared, const config::Config& config, HttpClient& client) {
  static constexpr DeltaRoute kRoute{"ar.upsert", "ar_cursor", "/api/v1/pos/ar/sync", "cari sync"};
  return delta_sync_once(shared, config, client, kRoute, [&](const Json& answer, const OutboxRowsByUid& sent) {
    return ar_delta_apply(shared, answer, sent);
  });
}

}  // namespace morvika::pos
