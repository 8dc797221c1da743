/*
 * Corrects payments already taken on a check: one command changes the payment method, the other
 * refunds an amount. Both check their free texts first, then hand the approver's PIN to
 * with_pin_check, which runs the store call with the verified result. Only the method change
 * replaces the check's queued close row and starts a sync; the refund returns the store's payment
 * status directly.
 */
#include "commands/common.hpp"
#include "commands/payment.hpp"
#include "commands/sessions.hpp"
#include "pos/payments/payment_corrections.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/store/outbox.hpp"
#include "pos/sync/sync_running.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// The correction, then the cloud's one close with the last method: the unsent close row gives way to a new one.
Result<pos::Session> correct_and_requeue(db::Db& db, std::int64_t session_id, const std::string& new_method,
                                         const std::optional<std::string>& meal_card_provider,
                                         const pos::PinCheck& pin) {
  pos::PaymentMethodChange change =
      TRY(pos::session_payment_method_change(db, session_id, new_method, meal_card_provider, pin));
  // Deleting comes before queueing: the other way round, the new close row would itself be unsent
  // and be deleted with the old one.
  TRY(pos::outbox_delete_unsent(db, "session", session_id, "session.close"));
  TRY(session_close_enqueue(db, change.check));
  // A member of a local is not moved implicitly on return, so without std::move the check would be
  // copied.
  return std::move(change.check);
}

Result<pos::Session> change_session_payment(AppContext& ctx, std::int64_t session_id, std::string new_method,
                                            std::optional<std::string> meal_card_provider,
                                            std::optional<std::string> approver_pin) {
  // A running cycle may be sending the close row this correction replaces.
  TRY(pos::ensure_sync_not_running(app_db(ctx)));
  TRY(check_optional_text(TextField::label, meal_card_provider));
  pos::Session answer = TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin), [&](db::Db& db, const pos::PinCheck& pin) {
        return correct_and_requeue(db, session_id, new_method, meal_card_provider, pin);
      }));
  // Reached only when both the correction and the requeue succeeded, and after with_pin_check has
  // returned, so the sync starts with the new close row in place.
  spawn_background_sync(ctx);
  return answer;
}

Result<pos::SessionPaymentStatus> refund_session_payment(AppContext& ctx, std::int64_t session_id, double amount,
                                                         std::string method, std::string reason,
                                                         std::optional<std::string> approver_pin) {
  // Checked before the PIN, so a refused reason costs no PIN verification.
  TRY(check_text(TextField::label, reason));
  return pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(approver_pin),
                             [&](db::Db& db, const pos::PinCheck& pin) {
                               return pos::session_payment_refund(db, session_id, amount, method, reason, pin);
                             });
}

}  // namespace

void register_session_payment_fix_commands(CommandTable& table) {
  table.bind("pos_change_session_payment", change_session_payment);
  table.bind("pos_refund_session_payment", refund_session_payment);
}

}  // namespace morvika::app
