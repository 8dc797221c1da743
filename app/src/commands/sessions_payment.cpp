#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/payment.hpp"
#include "commands/sessions.hpp"
#include "pos/payments/interim_payment.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/sessions/session_store.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// The checkout asks before a card is charged whether an equal one went through moments ago.
constexpr std::int64_t kDuplicateWindowSeconds = 180;

// The payment, and the close it may have brought with it: the check as closed, and whether its close row
// is to be queued now.
struct RecordedPayment {
  pos::SessionPaymentStatus status;
  pos::Session closed;
};

Result<RecordedPayment> record_payment(db::Db& db, const pos::InterimPaymentInput& input) {
  pos::InterimPaymentOutcome outcome = TRY(pos::session_payment_add(db, input));
  RecordedPayment recorded{outcome.status, {}};
  if (!outcome.status.closed) return recorded;
  recorded.closed = TRY(pos::session_get(db, input.session_id));
  // A repeated call finds the check closed: the row its first call queued is not queued a second time, as
  // the cloud would book the takings twice; a row that is missing (its queueing failed) is queued now.
  if (outcome.replay && TRY(session_close_row_queued(db, recorded.closed))) return recorded;
  TRY(session_close_enqueue(db, recorded.closed));
  return recorded;
}

Result<pos::SessionPaymentStatus> add_session_payment(AppContext& ctx, std::int64_t session_id, std::string method,
                                                      double amount, std::optional<std::string> meal_card_provider,
                                                      std::optional<std::string> txn_ref,
                                                      std::optional<std::string> slip_no,
                                                      std::optional<std::string> last4,
                                                      std::optional<std::string> idem_uid) {
  for (const auto* text : {&meal_card_provider, &txn_ref, &slip_no, &last4, &idem_uid}) {
    TRY(check_optional_text(TextField::label, *text));
  }
  pos::InterimPaymentInput input{
      session_id,         std::move(method),  amount,           std::move(meal_card_provider),
      std::move(txn_ref), std::move(slip_no), std::move(last4), std::move(idem_uid)};
  RecordedPayment recorded;
  {
    auto db = app_db(ctx).lock();
    recorded = TRY(record_payment(*db, input));
  }
  if (!recorded.status.closed) return recorded.status;

  Status printed = print_check_bill(ctx, recorded.closed);
  spawn_background_sync(ctx);
  if (!printed) {
    return fail("Tahsilat kaydedildi, adisyon kapatıldı ancak yazıcı hatası: {}", printed.error().chain());
  }
  return recorded.status;
}

Result<bool> check_duplicate_charge(AppContext& ctx, std::int64_t session_id, std::string method, double amount,
                                    std::optional<std::int64_t> window_seconds) {
  auto db = app_db(ctx).lock();
  return pos::session_duplicate_charge(*db, session_id, method, amount,
                                       window_seconds.value_or(kDuplicateWindowSeconds));
}

Result<pos::SessionPaymentStatus> session_payment_status(AppContext& ctx, std::int64_t session_id) {
  auto db = app_db(ctx).lock();
  return pos::session_payment_status(*db, session_id);
}

}  // namespace

void register_session_payment_commands(CommandTable& table) {
  table.bind("pos_add_session_payment", add_session_payment);
  table.bind("pos_check_duplicate_charge", check_duplicate_charge);
  table.bind("pos_session_payment_status", session_payment_status);
}

}  // namespace morvika::app
