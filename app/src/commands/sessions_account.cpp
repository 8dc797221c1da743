/*
 * Charges part of an open check to a customer account. The optional texts are checked before any
 * database work, the payment is then written in the callback of the PIN check, and a sync follows
 * unless the outcome is a replay.
 */
#include "commands/common.hpp"
#include "commands/sessions.hpp"
#include "pos/payments/account_payment.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

Result<pos::SessionPaymentStatus> add_session_payment_account(AppContext& ctx, std::int64_t session_id, double amount,
                                                              std::int64_t account_id, std::optional<std::string> note,
                                                              std::optional<std::string> approver_pin,
                                                              std::optional<std::string> idem_uid) {
  TRY(check_optional_text(TextField::note, note));
  TRY(check_optional_text(TextField::label, idem_uid));
  // Note and uid are moved from here on, so their checks have to stand above this line.
  const pos::AccountPaymentInput input{session_id, amount, account_id, std::move(note), std::move(idem_uid)};
  pos::AccountPaymentOutcome outcome = TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin),
      [&](db::Db& db, const pos::PinCheck& pin) { return pos::session_payment_account_add(db, input, pin); }));
  // The account's debit is on its way to the cloud at once; the payment row follows with the check's close.
  if (!outcome.replay) spawn_background_sync(ctx);
  // A replay is answered with the payment status as well, so a repeated call succeeds like the
  // first.
  return outcome.status;
}

}  // namespace

void register_session_account_commands(CommandTable& table) {
  table.bind("pos_add_session_payment_account", add_session_payment_account);
}

}  // namespace morvika::app
