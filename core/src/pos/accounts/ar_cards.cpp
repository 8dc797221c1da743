/*
 * Creates, edits, deletes and limits account cards, each as one database transaction. Input is
 * checked before the transaction opens; then the row is written, its new version is queued for the
 * cloud and, except on delete, the stored row is read back as the answer. The commit comes last,
 * so an error in any earlier step returns with nothing committed.
 */
#include "pos/accounts/ar_cards.hpp"

#include <cmath>
#include <string>

#include "pos/accounts/ar_store.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

struct CardFields {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> note;
};

Result<CardFields> card_fields(const ArAccountInput& input) {
  std::string_view name = trim_ws(input.name);
  if (name.empty()) return fail("cari kart adı gerekli");
  // The trimmed name is what gets checked, the same text that is stored.
  TRY(check_text(TextField::name, name));
  TRY(check_optional_text(TextField::phone, input.phone));
  TRY(check_optional_text(TextField::note, input.note));
  return CardFields{std::string(name), trimmed_nonblank(input.phone), trimmed_nonblank(input.note)};
}

}  // namespace

Result<ArAccount> ar_account_create(db::Db& db, const ArAccountInput& input) {
  CardFields f = TRY(card_fields(input));
  std::string now = now_store();
  std::string uid = store_new_uuid();
  auto tx = TRY(db.begin());
  TRY(
      db.run("INSERT INTO ar_accounts(name, phone, balance, note, created_at, updated_at, uid, rev, source)\n"
             "VALUES(?1, ?2, 0, ?3, ?4, ?4, ?5, 1, 'pos')",
             f.name, f.phone, f.note, now, uid));
  // Read straight after the insert, because another insert on this connection would replace the
  // value.
  std::int64_t id = db.last_insert_rowid();
  TRY(ar_account_enqueue(db, id));
  // Read back inside the transaction, so that a failed read also prevents the commit and the
  // caller can try again without making a second card.
  ArAccount account = TRY(ar_account_get(db, id));
  TRY(tx.commit());
  return account;
}

Result<ArAccount> ar_account_update(db::Db& db, std::int64_t account_id, const ArAccountInput& input) {
  CardFields f = TRY(card_fields(input));
  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE ar_accounts SET name = ?2, phone = ?3, note = ?4, updated_at = ?5 WHERE local_id = ?1", account_id,
             f.name, f.phone, f.note, now_store()));
  // No row matched the id. The count has to be read before the enqueue, whose own statements could
  // overwrite it.
  if (db.changes() == 0) return fail(ar_account_not_found(account_id));
  TRY(ar_account_enqueue(db, account_id));
  ArAccount account = TRY(ar_account_get(db, account_id));
  TRY(tx.commit());
  return account;
}

Status ar_account_delete(db::Db& db, std::int64_t account_id) {
  // The balance is read before the transaction opens, so the lock held by the caller is what keeps
  // it from changing before the update.
  auto balance =
      TRY(db.query_value<double>("SELECT balance FROM ar_accounts WHERE local_id = ?1 AND deleted = 0", account_id));
  if (!balance) return fail(ar_account_not_found(account_id));
  // A remainder that rounds to zero does not block the delete: 0.004 passes as 0.00, while 0.01 is
  // refused.
  if (!std::isfinite(*balance) || round2(*balance) != 0) {
    return fail("bakiyesi sıfır olmayan cari kart silinemez (bakiye: {:.2f}). Önce tahsil edin.", *balance);
  }
  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE ar_accounts SET deleted = 1, updated_at = ?2 WHERE local_id = ?1", account_id, now_store()));
  TRY(ar_account_enqueue(db, account_id));
  return tx.commit();
}

Result<ArAccount> ar_account_set_credit_limit(db::Db& db, std::int64_t account_id, std::optional<double> limit) {
  // A limit that is not a finite number above zero (after rounding to kuruş) means none.
  if (limit && !std::isfinite(*limit)) limit.reset();
  std::optional<double> stored = TRY(checked_lira(limit));
  // The sign is tested after rounding, so a limit of 0.004 becomes 0.00 and clears the limit
  // instead of storing a limit of zero.
  if (stored && !(*stored > 0)) stored.reset();
  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE ar_accounts SET credit_limit = ?2, updated_at = ?3 WHERE local_id = ?1 AND deleted = 0",
             account_id, stored, now_store()));
  // Unlike an edit, the update above skips deleted cards, so a deleted account is reported as not
  // found here.
  if (db.changes() == 0) return fail(ar_account_not_found(account_id));
  TRY(ar_account_enqueue(db, account_id));
  ArAccount account = TRY(ar_account_get(db, account_id));
  TRY(tx.commit());
  return account;
}

}  // namespace morvika::pos
