/*
 * Answers the customer-account commands by passing each one to its pos call under the database
 * lock. The listings, the ageing, the limit check, and creating and updating an account go
 * straight to that call. Deleting, setting a credit limit, recording a payment and recording a
 * debit must first pass ensure_cashier_admin on the same locked handle. A failed guard or pos call
 * comes back as the command's result. The handlers keep no state of their own.
 */
#include "commands/ar.hpp"

#include "commands/common.hpp"
#include "pos/accounts/ar_cards.hpp"
#include "pos/accounts/ar_payments.hpp"
#include "pos/accounts/ar_statement.hpp"
#include "pos/accounts/ar_store.hpp"

namespace morvika::app {
namespace {

using pos::ArAccount;
using pos::ArAccountInput;

// Each command holds the lock from its first guard to its answer, so a check and the write it allows never
// interleave with another command's writes. The queued outbox rows wait for the next sync cycle.

Result<std::vector<ArAccount>> list_accounts(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::ar_account_list(*db);
}

Result<ArAccount> create_account(AppContext& ctx, ArAccountInput input) {
  auto db = app_db(ctx).lock();
  return pos::ar_account_create(*db, input);
}

Result<ArAccount> update_account(AppContext& ctx, std::int64_t account_id, ArAccountInput input) {
  auto db = app_db(ctx).lock();
  return pos::ar_account_update(*db, account_id, input);
}

// The guard runs on the handle that the delete then uses. If it refuses, TRY returns its error and
// ar_account_delete is not reached.
Status delete_account(AppContext& ctx, std::int64_t account_id) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::ar_account_delete(*db, account_id);
}

// An absent limit is handed on as absent, not turned into 0 here, so the pos call can tell the two
// apart.
Result<ArAccount> set_credit_limit(AppContext& ctx, std::int64_t account_id, std::optional<double> limit) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::ar_account_set_credit_limit(*db, account_id, limit);
}

// Answers for the moment of the call and writes nothing here. The lock ends with the return, so a
// charge recorded afterwards by another command can make the answer out of date.
Result<bool> would_exceed_limit(AppContext& ctx, std::int64_t account_id, double charge) {
  auto db = app_db(ctx).lock();
  return pos::ar_credit_limit_check(*db, account_id, charge);
}

// Method, note and idem_uid may each be absent and are passed on as they came; no default is
// filled in at this level.
Result<ArAccount> record_payment(AppContext& ctx, std::int64_t account_id, double amount,
                                 std::optional<std::string> method, std::optional<std::string> note,
                                 std::optional<std::string> idem_uid) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::ar_record_payment(*db, account_id, amount, method, note, idem_uid);
}

Result<ArAccount> record_debit(AppContext& ctx, std::int64_t account_id, double amount,
                               std::optional<std::string> note) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::ar_record_debit(*db, account_id, amount, note);
}

// Limit and offset get no default and no range check here: what an absent or negative value means
// is settled in ar_list_transactions.
Result<std::vector<pos::ArTransactionRow>> list_transactions(AppContext& ctx, std::int64_t account_id,
                                                             std::optional<std::int64_t> limit,
                                                             std::optional<std::int64_t> offset) {
  auto db = app_db(ctx).lock();
  return pos::ar_list_transactions(*db, account_id, limit, offset);
}

Result<pos::AgingBuckets> aging(AppContext& ctx, std::int64_t account_id) {
  auto db = app_db(ctx).lock();
  return pos::ar_aging(*db, account_id);
}

}  // namespace

void register_ar_commands(CommandTable& table) {
  table.bind("pos_ar_list_accounts", list_accounts);
  table.bind("pos_ar_create_account", create_account);
  table.bind("pos_ar_update_account", update_account);
  table.bind("pos_ar_record_payment", record_payment);
  table.bind("pos_ar_list_transactions", list_transactions);
  table.bind("pos_ar_set_credit_limit", set_credit_limit);
  table.bind("pos_ar_aging", aging);
  table.bind("pos_ar_would_exceed_limit", would_exceed_limit);
  table.bind("pos_ar_record_debit", record_debit);
  table.bind("pos_ar_delete_account", delete_account);
}

}  // namespace morvika::app
