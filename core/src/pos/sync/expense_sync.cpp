#include "pos/sync/expense_sync.hpp"

#include <algorithm>

#include "logging/log.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "util/input_check.hpp"
#include "util/json_lenient.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";
constexpr std::string_view kPath = "/api/v1/pos/expenses/sync";
constexpr std::string_view kPushedIdKey = "expenses_pushed_id";
constexpr std::string_view kLastPushedAtKey = "expenses_last_pushed_at";
constexpr std::string_view kSkippedKey = "expenses_skipped_uids";

constexpr std::string_view kColumns =
    "SELECT e.local_id, COALESCE(e.updated_at, e.created_at), e.uid, e.business_id, e.supplier, e.invoice_no, "
    "e.category, e.amount_cents, e.vat_cents, e.payment_method, e.from_drawer, e.created_at, e.note, e.deleted_at, "
    "s.name, e.paid_to FROM expenses e LEFT JOIN staff s ON s.id = e.staff_id ";

// A row as it goes out, with what the cursors need of it (neither is sent).
struct ExpenseRow {
  std::int64_t local_id = 0;
  std::string changed;
  Json item;
};

void log_fields(log::Level level, std::string message, std::vector<log::Field> fields) {
  if (log::enabled(level, kLogTarget)) log::write(level, kLogTarget, std::move(message), std::move(fields));
}

// The calendar day of the expense in the tenant's zone; today's there when its time cannot be read.
std::string expense_day(const std::string& created_at) {
  auto t = parse_rfc3339(created_at);
  return t ? business_date_in_tz(*t, tenant_tz_get()) : business_date_today();
}

Json text_or_null(const db::Statement& st, int col) {
  return st.is_null(col) ? Json(nullptr) : Json(st.get_text(col));
}

Result<ExpenseRow> expense_sync_item(const db::Statement& st) {
  // Columns the cloud requires; the schema never leaves them empty, a hand-edited database might.
  for (int col : {2, 3, 4, 6, 7, 8, 9, 10, 11})
    if (st.is_null(col)) return fail("gider satiri {} okunamadi: {}. sutun bos", st.get_int(0), col + 1);
  ExpenseRow row;
  row.local_id = st.get_int(0);
  row.changed = st.get<std::optional<std::string>>(1).value_or("");
  std::string created_at = st.get_text(11);
  row.item = Json{{"uid", st.get_text(2)},
                  {"business_id", st.get_int(3)},
                  {"supplier", st.get_text(4)},
                  {"invoice_no", text_or_null(st, 5)},
                  {"category", st.get_text(6)},
                  {"amount_cents", st.get_int(7)},
                  {"vat_cents", st.get_int(8)},
                  {"payment_method", st.get_text(9)},
                  {"from_drawer", st.get_int(10) != 0},
                  {"note", text_or_null(st, 12)},
                  {"occurred_at", created_at},
                  {"day", expense_day(created_at)},
                  {"deleted_at", text_or_null(st, 13)},
                  {"staff_name", text_or_null(st, 14)},
                  {"paid_to", text_or_null(st, 15)}};
  return row;
}

// What one exchange sends and where the cursors stand once the cloud accepts it.
struct Outgoing {
  std::vector<ExpenseRow> rows;
  std::size_t retried = 0;
  std::int64_t new_pushed_id = 0;
  std::string new_last_pushed_at;
  std::vector<SkippedExpenseEntry> kept;  // refusals not yet due
};

Result<std::vector<ExpenseRow>> select_changed(db::Db& db, std::int64_t pushed_id, const std::string& last_at) {
  static const std::string sql = std::string(kColumns) +
                                 "WHERE e.local_id > ?1 OR COALESCE(e.updated_at, e.created_at) > ?2 "
                                 "ORDER BY COALESCE(e.updated_at, e.created_at), e.local_id LIMIT ?3";
  auto st = TRY(db.query(sql, pushed_id, last_at, kExpenseBatchLimit));
  std::vector<ExpenseRow> rows;
  while (TRY(st.step())) rows.push_back(TRY(expense_sync_item(st)));
  return rows;
}

Result<std::optional<ExpenseRow>> select_by_uid(db::Db& db, const std::string& uid) {
  static const std::string sql = std::string(kColumns) + "WHERE e.uid = ?1";
  auto st = TRY(db.query(sql, uid));
  if (!TRY(st.step())) return std::optional<ExpenseRow>();
  return std::optional<ExpenseRow>(TRY(expense_sync_item(st)));
}

// Where the change cursor may go after a full batch (rows in the order of change time, then local_id).
// Rows left out of the batch come after its last row; those with a later change time still qualify by it,
// and those sharing the last row's change time still qualify by their local_id unless it is not above the
// new id cursor. Only then does the cursor stop below that time, and the rows sharing it go (again) next
// cycle; a batch that is all one change time moves it on regardless, or it would be selected for ever.
Result<std::string> change_cursor_after_full_batch(db::Db& db, const std::vector<ExpenseRow>& rows,
                                                   const std::string& last_at, std::int64_t new_pushed_id) {
  const ExpenseRow& last = rows.back();
  auto tie_left = TRY(db.query_value<bool>(
      "SELECT EXISTS(SELECT 1 FROM expenses WHERE COALESCE(updated_at, created_at) = ?1 AND local_id > ?2 AND "
      "local_id <= ?3)",
      last.changed, last.local_id, new_pushed_id));
  const std::string through_last = std::max(last_at, last.changed);
  if (!tie_left.value_or(false)) return through_last;
  std::string below = last_at;
  for (const ExpenseRow& r : rows)
    if (r.changed < last.changed) below = std::max(below, r.changed);
  bool progress = std::ranges::any_of(rows, [&](const ExpenseRow& r) { return r.changed <= below; });
  return progress ? below : through_last;
}

Result<Outgoing> prepare(db::Db& db) {
  Outgoing out;
  const std::int64_t pushed_id = parse_opt_i64(meta_get(db, kPushedIdKey)).value_or(0);
  const std::string last_at = meta_get(db, kLastPushedAtKey).value_or("");
  const std::string cutoff = format_store(now() - kExpenseRetryAfter);
  std::vector<std::string> retry;
  for (SkippedExpenseEntry& e : skipped_expenses_parse(meta_get(db, kSkippedKey).value_or(""))) {
    if (e.last_attempt_at && *e.last_attempt_at > cutoff) {
      out.kept.push_back(std::move(e));
    } else {
      retry.push_back(std::move(e.uid));
    }
  }

  out.rows = TRY(select_changed(db, pushed_id, last_at));
  out.new_pushed_id = pushed_id;
  out.new_last_pushed_at = last_at;
  for (const ExpenseRow& r : out.rows) {
    out.new_pushed_id = std::max(out.new_pushed_id, r.local_id);
    out.new_last_pushed_at = std::max(out.new_last_pushed_at, r.changed);
  }
  const bool full = out.rows.size() == static_cast<std::size_t>(kExpenseBatchLimit);
  if (full) out.new_last_pushed_at = TRY(change_cursor_after_full_batch(db, out.rows, last_at, out.new_pushed_id));

  for (const std::string& uid : retry) {
    auto row = TRY(select_by_uid(db, uid));
    if (!row) continue;  // gone from the device: nothing left to retry
    if (std::ranges::any_of(out.rows, [&](const ExpenseRow& r) { return r.local_id == row->local_id; })) continue;
    // After a full batch the change cursor is already where it may go.
    if (!full) out.new_last_pushed_at = std::max(out.new_last_pushed_at, row->changed);
    out.rows.push_back(std::move(*row));
    ++out.retried;
  }
  return out;
}

// The refusals of the answer: uid and reason of each element (empty texts when absent).
std::vector<std::pair<std::string, std::string>> refusals(const Json& answer) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json* skipped = json_member(answer, "skipped");
  if (skipped == nullptr || !skipped->is_array()) return out;
  for (const Json& e : *skipped) out.emplace_back(json_get_str(e, "uid"), json_get_str(e, "reason"));
  return out;
}

std::string skipped_list_text(std::vector<SkippedExpenseEntry> kept,
                              const std::vector<std::pair<std::string, std::string>>& refused) {
  const std::string at = now_store();
  for (const auto& [uid, reason] : refused) {
    if (uid.empty()) continue;
    std::erase_if(kept, [&](const SkippedExpenseEntry& e) { return e.uid == uid; });
    kept.push_back({uid, at});
  }
  return to_text(JsonValue<std::vector<SkippedExpenseEntry>>::write(kept));
}

}  // namespace

std::vector<SkippedExpenseEntry> skipped_expenses_parse(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return {};
  return JsonValue<std::vector<SkippedExpenseEntry>>::read(*document).value_or(std::vector<SkippedExpenseEntry>{});
}

Status sync_expenses(const db::SharedDb& shared, const config::Config& config) {
  auto client = http_client_sync();
  return sync_expenses(shared, config, *client);
}

Status sync_expenses(const db::SharedDb& shared, const config::Config& config, HttpClient& client) {
  if (!config::is_cloud_configured(config)) return {};
  Outgoing out;
  {
    auto db = shared.lock();
    out = TRY(prepare(*db));
  }
  if (out.rows.empty()) return {};

  Json items = Json::array();
  for (const ExpenseRow& r : out.rows) items.push_back(r.item);
  HttpResponse res = TRY(cloud_post(client, config, kPath, Json{{"expenses", std::move(items)}}));
  if (!res.ok()) return fail("gider senkronu HTTP {} {}", res.status, http_reason_phrase(res.status));
  // An empty answer refuses nothing; one that is not JSON is not the cloud's, and the cursors stay.
  Json answer = TRY(parse_cloud_acceptance(res));

  const auto refused = refusals(answer);
  std::size_t refused_uids = 0;
  for (const auto& [uid, reason] : refused) {
    log_fields(log::Level::warn, "gider senkronu: kayıt sunucuda reddedildi (yeniden denenecek)",
               {{"uid", quote_for_log(uid)}, {"reason", quote_for_log(reason)}});
    if (!uid.empty()) ++refused_uids;
  }
  {
    auto db = shared.lock();
    // Lost to a power cut, these only make the same rows go out once more.
    UnflushedCommits unflushed(*db, commit_flush_level(*db));
    TRY(meta_set(*db, kPushedIdKey, std::to_string(out.new_pushed_id)));
    TRY(meta_set(*db, kLastPushedAtKey, out.new_last_pushed_at));
    TRY(meta_set(*db, kSkippedKey, skipped_list_text(std::move(out.kept), refused)));
  }
  if (out.retried > 0 && refused_uids < out.retried)
    log_fields(log::Level::info, "gider senkronu: daha once reddedilen kayit(lar) artik kabul edildi",
               {{"duzelen", std::to_string(out.retried - refused_uids)}});
  log_fields(log::Level::info, "gider senkronu gonderildi",
             {{"n", std::to_string(out.rows.size())}, {"skipped", std::to_string(refused_uids)}});
  return {};
}

}  // namespace morvika::pos
