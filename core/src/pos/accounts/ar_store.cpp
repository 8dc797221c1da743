/*
 * Writes and reads customer accounts and their ledger, and queues each written change for the
 * cloud. A debit or reversal takes the same path in a fixed order: an insert that may be ignored,
 * a look at the change count, the balance update, then the outbox row, which is built by reading
 * the stored transaction back by its uid. The change count separates a first call from a
 * repetition, so the balance moves only when a ledger row was added. The uid therefore decides the
 * behaviour: one derived from the order, charge or key makes a repeat harmless, while a fresh one
 * makes a new charge.
 */
#include "pos/accounts/ar_store.hpp"

#include <cmath>

#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/outbox.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// "morvika-ar-store". Every derived transaction uid depends on it, locally and in the cloud: never change it.
constexpr unsigned char kArNamespace[16] = {0x6d, 0x6f, 0x72, 0x76, 0x69, 0x6b, 0x61, 0x2d,
                                            0x61, 0x72, 0x2d, 0x73, 0x74, 0x6f, 0x72, 0x65};

// Shared by both kinds of outbox row; the payload's kind tells a transaction from an account.
constexpr std::string_view kOperation = "ar.upsert";

// Two amounts in lira that round to the same kuruş up to float noise.
constexpr double kSameAmount = 0.004;

// read_account picks these columns by position, so a change of order or a new column must be made
// in both places.
constexpr std::string_view kAccountColumns =
    "local_id, uid, name, phone, balance, note, created_at, updated_at, credit_limit";

Result<ArAccount> read_account(const db::Statement& st) {
  ArAccount a;
  a.local_id = TRY(columns::i64(st, 0));
  // An account without a uid can still be read and listed, with an empty one; queueing it or its
  // transactions fails.
  a.uid = TRY(columns::opt_text(st, 1)).value_or("");
  a.name = TRY(columns::text(st, 2));
  a.phone = TRY(columns::opt_text(st, 3));
  a.balance = round2(TRY(columns::f64(st, 4)));
  a.note = TRY(columns::opt_text(st, 5));
  a.created_at = TRY(columns::text(st, 6));
  a.updated_at = TRY(columns::text(st, 7));
  a.credit_limit = TRY(columns::opt_f64(st, 8));
  return a;
}

Result<ArAccount> read_account_by_id(db::Db& db, std::int64_t account_id) {
  static const std::string sql = fmt::format("SELECT {} FROM ar_accounts WHERE local_id = ?1", kAccountColumns);
  auto st = TRY(db.query(sql, account_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::account, account_id));
  return read_account(st);
}

// An absent value is sent as an explicit null, so the key is present in every payload.
Json optional_text(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Why an insert guarded by "account exists and is not deleted" added nothing.
// `keyed`: the uid is derived from or given for what the debit is about, so an existing row under it is a
// repeat (same account and amount) or a conflict.
Status explain_ignored_debit(db::Db& db, std::int64_t account_id, bool keyed, std::string_view uid, double amount) {
  // An aggregate without GROUP BY yields exactly one row even when no account matches, so the step
  // below is checked for errors only; COALESCE turns the MAX over no rows into 0.
  auto st =
      TRY(db.query("SELECT COUNT(*), COALESCE(MAX(deleted), 0) FROM ar_accounts WHERE local_id = ?1", account_id));
  TRY(st.step());
  if (st.get_int(0) == 0) return fail(ar_account_not_found(account_id));
  if (st.get_int(1) == 1) return fail("silinmiş cari hesaba borç yazılamaz: {}", account_id);
  if (!keyed) return {};
  auto existing = TRY(db.query("SELECT account_local_id, amount FROM ar_transactions WHERE uid = ?1", uid));
  if (!TRY(existing.step())) return {};
  auto [other_account, other_amount] = existing.row<std::int64_t, double>();
  // `amount` arrives already rounded, so the stored one is rounded too before they are compared.
  // Stored 12.50 against 12.50 is a repeat; against 12.51 the difference of 0.01 exceeds 0.004 and
  // the call is refused.
  if (other_account != account_id || std::abs(round2(other_amount) - amount) > kSameAmount) {
    return fail("idempotency anahtari cakisti: bu anahtarla FARKLI bir borç kaydı zaten islendi");
  }
  return {};
}

// The insert and balance update of every debit; `uid` is the transaction's, `order_uid` the order's when
// the uid derives from it.
Status ar_debit_insert(db::Db& db, std::int64_t account_id, std::optional<std::int64_t> order_local_id,
                       std::string_view uid, bool keyed, std::optional<std::string_view> order_uid, double amount,
                       std::optional<std::int64_t> check_id, std::string_view note) {
  // The finite test comes first because NaN is not below 0 and would pass the second test. Zero is
  // accepted and books a row.
  if (!std::isfinite(amount) || amount < 0) return fail("cari borç tutarı negatif/geçersiz olamaz");
  double rounded = TRY(checked_lira(amount)) + 0.0;  // + 0.0 turns a negative zero into zero
  // Taken once, so the ledger row and the account's updated_at carry the same time.
  std::string now = now_store();

  // The account check is part of the insert itself, so a missing or deleted account adds no row,
  // just as an ignored uid clash does. Both show up as zero changes, which explain_ignored_debit
  // tells apart.
  TRY(
      db.run("INSERT OR IGNORE INTO ar_transactions(account_local_id, kind, amount, order_local_id, note,\n"
             "                                     created_at, uid, order_uid, session_local_id)\n"
             "SELECT ?1, 'debit', ?2, ?3, ?4, ?5, ?6, ?7, ?8\n"
             "WHERE EXISTS(SELECT 1 FROM ar_accounts WHERE local_id = ?1 AND deleted = 0)",
             account_id, rounded, order_local_id, note, now, uid, order_uid, check_id));
  // Must directly follow the insert, since another write would replace the count. Returning here
  // is what keeps a repeated charge from raising the balance twice.
  if (db.changes() == 0) return explain_ignored_debit(db, account_id, keyed, uid, rounded);

  // Rounding at every update stops binary float noise from building up: 0.1 + 0.2 is stored as
  // 0.3. `rev` stays as it is, because a balance change is not a new version of the account's own
  // fields.
  TRY(db.run("UPDATE ar_accounts SET balance = ROUND(balance + ?2, 2), updated_at = ?3 WHERE local_id = ?1", account_id,
             rounded, now));
  return ar_tx_enqueue(db, uid);
}

}  // namespace

Error ar_account_not_found(std::int64_t account_id) {
  return Error(fmt::format("cari hesap bulunamadı: {}", account_id));
}

std::string ar_derived_uid(std::string_view name) {
  return uuid_v5(kArNamespace, name);
}

std::string ar_tx_outbox_key(std::string_view uid) {
  return fmt::format("ar_tx:{}", uid);
}

std::string ar_counter_debit_uid(std::string_view create_key) {
  return ar_derived_uid(fmt::format("ar-counter:{}", create_key));
}

// For debit 42 the name is "ar-rev:42". ar_aging recomputes this uid to match a credit to the
// charge it undoes, so the format must stay the same for stored rows.
std::string ar_reversal_uid(std::int64_t debit_local_id) {
  return ar_derived_uid(fmt::format("ar-rev:{}", debit_local_id));
}

Result<ArAccount> ar_account_get(db::Db& db, std::int64_t account_id) {
  auto account = read_account_by_id(db, account_id);
  if (!account) return fail(ar_account_not_found(account_id));
  return account;
}

Result<std::vector<ArAccount>> ar_account_list(db::Db& db) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM ar_accounts WHERE deleted = 0 ORDER BY name COLLATE NOCASE, local_id", kAccountColumns);
  auto st = TRY(db.query(sql));
  std::vector<ArAccount> out;
  while (TRY(st.step())) out.push_back(TRY(read_account(st)));
  return out;
}

Result<bool> ar_credit_limit_check(db::Db& db, std::int64_t account_id, double charge) {
  // A finite charge is judged as the charge it would book; one that is not finite is never stored and
  // compares as it is (infinity passes any limit, NaN none).
  if (std::isfinite(charge)) charge = TRY(checked_lira(charge));
  ArAccount account = TRY(ar_account_get(db, account_id));
  // Written as a negated comparison so that a NaN limit, like zero or a negative one, counts as no
  // limit.
  if (!account.credit_limit || !(*account.credit_limit > 0)) return false;
  // With a limit of 100 and a balance of 80, a charge of 20 gives 100, not above 100.005, and
  // fits; 20.01 gives 100.01 and passes the limit. This only answers the question: the debit
  // functions do not consult it, so the caller must ask before charging.
  return charge + account.balance > *account.credit_limit + 0.005;
}

Status ar_debit_order(db::Db& db, std::int64_t account_id, std::optional<std::int64_t> order_local_id,
                      std::optional<std::string_view> order_uid, double amount, std::optional<std::int64_t> check_id,
                      std::string_view note, std::optional<std::string_view> check_uid) {
  // An order uid takes precedence: `check_uid` is used only when there is none, and the row then
  // stores no order uid.
  if (check_uid && !order_uid) {
    return ar_debit_insert(db, account_id, order_local_id, *check_uid, true, std::nullopt, amount, check_id, note);
  }
  // Without an order uid the transaction gets a fresh uid and is not keyed, so each such call
  // charges again.
  std::string uid = order_uid ? ar_derived_uid(*order_uid) : store_new_uuid();
  return ar_debit_insert(db, account_id, order_local_id, uid, order_uid.has_value(), order_uid, amount, check_id, note);
}

Status ar_debit_order_keyed(db::Db& db, std::int64_t account_id, std::optional<std::int64_t> order_local_id,
                            std::string_view uid, double amount, std::string_view note) {
  return ar_debit_insert(db, account_id, order_local_id, uid, true, std::nullopt, amount, std::nullopt, note);
}

Result<bool> ar_reverse_order_debit(db::Db& db, std::int64_t order_local_id, std::string_view note) {
  // Copied out of the block so that the read statement is finished before the writes begin on the
  // same connection.
  std::optional<ArSessionDebit> found;
  {
    auto st =
        TRY(db.query("SELECT local_id, account_local_id, amount FROM ar_transactions\n"
                     "WHERE order_local_id = ?1 AND kind = 'debit' ORDER BY local_id LIMIT 1",
                     order_local_id));
    if (TRY(st.step())) found = TRY(ar_session_debit_row(st));
  }
  if (!found) return false;
  const ArSessionDebit& debit = *found;

  double amount = round2(debit.amount);
  std::string now = now_store();
  std::string uid = ar_reversal_uid(debit.local_id);
  // Unlike a debit, the credit has no condition on the account's deleted flag, so a charge can be
  // undone after its account was deleted.
  TRY(
      db.run("INSERT OR IGNORE INTO ar_transactions(account_local_id, kind, amount, order_local_id, note,\n"
             "                                     created_at, uid)\n"
             "VALUES(?1, 'credit', ?2, ?3, ?4, ?5, ?6)",
             debit.account_local_id, amount, order_local_id, note, now, uid));
  // A second reversal derives the same uid and is ignored; leaving here keeps the balance from
  // being lowered twice.
  if (db.changes() == 0) return false;
  TRY(db.run("UPDATE ar_accounts SET balance = ROUND(balance - ?2, 2), updated_at = ?3 WHERE local_id = ?1",
             debit.account_local_id, amount, now));
  TRY(ar_tx_enqueue(db, uid));
  return true;
}

Result<ArSessionDebit> ar_session_debit_row(const db::Statement& st) {
  ArSessionDebit d;
  d.local_id = TRY(columns::i64(st, 0));
  d.account_local_id = TRY(columns::i64(st, 1));
  d.amount = TRY(columns::f64(st, 2));
  return d;
}

Result<std::vector<ArSessionDebit>> ar_session_debits(db::Db& db, std::int64_t check_id) {
  auto st =
      TRY(db.query("SELECT local_id, account_local_id, amount FROM ar_transactions\n"
                   "WHERE session_local_id = ?1 AND kind = 'debit' ORDER BY local_id",
                   check_id));
  std::vector<ArSessionDebit> out;
  while (TRY(st.step())) out.push_back(TRY(ar_session_debit_row(st)));
  return out;
}

Status ar_tx_enqueue(db::Db& db, std::string_view uid) {
  // The left join keeps a transaction whose account row is gone, so that case is reported as an
  // error below instead of looking like an unknown uid.
  auto st = TRY(
      db.query("SELECT t.local_id, t.kind, t.amount, t.method, t.note, t.order_uid, t.created_at, t.account_local_id,\n"
               "       a.local_id, a.uid\n"
               "FROM ar_transactions t LEFT JOIN ar_accounts a ON a.local_id = t.account_local_id\n"
               "WHERE t.uid = ?1",
               uid));
  if (!TRY(st.step())) return {};
  std::int64_t local_id = TRY(columns::i64(st, 0));
  std::string kind = TRY(columns::text(st, 1));
  double amount = TRY(columns::f64(st, 2));
  auto method = TRY(columns::opt_text(st, 3));
  auto note = TRY(columns::opt_text(st, 4));
  auto order_uid = TRY(columns::opt_text(st, 5));
  std::string created_at = TRY(columns::text(st, 6));
  std::int64_t account_id = st.get_int(7);
  if (st.is_null(8)) return fail(ar_account_not_found(account_id));
  auto account_uid = TRY(columns::opt_text(st, 9));
  // The payload names the account by its uid, not its local id, so without one there is nothing to
  // send.
  if (!account_uid) return fail("cari hesabın kimliği (uid) yok: {}", account_id);

  // The revision is fixed at 1 because no function here alters a transaction after its insert; an
  // undo is a new credit with its own uid.
  Json payload = {
      {"created_at", created_at},
      {"data",
       {{"account_uid", *account_uid},
        {"amount_cents", lira_to_kurus(round2(amount))},
        {"method", optional_text(method)},
        {"note", optional_text(note)},
        {"order_uid", optional_text(order_uid)},
        {"type", kind}}},
      {"deleted", false},
      {"idempotency_key", uid},
      {"kind", "ar_tx"},
      {"rev", 1},
      {"uid", uid},
  };
  // The payload keeps the transaction's uid as the cloud's key. The row's own key in the outbox is set apart
  // from every other writer's: a uid the page chose (a payment's key) or one derived from another row's key
  // would otherwise take that row's place, and the outbox keeps one row per key.
  return outbox_upsert(db, "ar_tx", local_id, kOperation, to_text(payload), ar_tx_outbox_key(uid));
}

Status ar_account_enqueue(db::Db& db, std::int64_t account_id) {
  std::string now = now_store();
  // Must run before the read below, which picks up the raised revision for the payload and key. A
  // null revision counts as 1 and becomes 2. A missing account updates nothing and is caught when
  // the read finds no row.
  TRY(db.run("UPDATE ar_accounts SET rev = COALESCE(rev, 1) + 1, source = 'pos', updated_at = ?2 WHERE local_id = ?1",
             account_id, now));
  auto st =
      TRY(db.query("SELECT uid, COALESCE(rev, 1), name, phone, note, is_active, deleted, credit_limit\n"
                   "FROM ar_accounts WHERE local_id = ?1",
                   account_id));
  if (!TRY(st.step())) return fail(ar_account_not_found(account_id));
  auto uid = TRY(columns::opt_text(st, 0));
  if (!uid) return fail("cari hesabın kimliği (uid) yok: {}", account_id);
  std::int64_t rev = TRY(columns::i64(st, 1));
  std::string name = TRY(columns::text(st, 2));
  auto phone = TRY(columns::opt_text(st, 3));
  auto note = TRY(columns::opt_text(st, 4));
  bool is_active = st.get_int(5) != 0;
  // Deleted accounts are queued like others; this flag carries the deletion to the cloud.
  bool deleted = st.get_int(6) != 0;
  auto limit = TRY(columns::opt_f64(st, 7));

  // Each version has its own key: when the revision goes from 3 to 4, the key ends in ":4". The
  // payload leaves out the balance, and a credit limit that is not finite goes out as null, since
  // JSON has no number for it.
  std::string key = fmt::format("{}:{}", *uid, rev);
  Json payload = {
      {"data",
       {{"credit_limit", limit && std::isfinite(*limit) ? Json(*limit) : Json(nullptr)},
        {"is_active", is_active},
        {"name", name},
        {"note", optional_text(note)},
        {"phone", optional_text(phone)}}},
      {"deleted", deleted},
      {"idempotency_key", key},
      {"kind", "ar_account"},
      {"rev", rev},
      {"uid", *uid},
      {"updated_at", now},
  };
  // The row's own key is set apart from the transactions' and every other writer's (see ar_tx_enqueue).
  return outbox_upsert(db, "ar_account", account_id, kOperation, to_text(payload), "ar_account:" + key);
}

}  // namespace morvika::pos
