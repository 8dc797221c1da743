#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/payment.hpp"
#include "commands/sessions.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/payments/split_close.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// A close as it left the database lock: the check, and whether this call closed it (a check found closed
// is answered as it is, with nothing queued, printed or synced).
struct Closing {
  pos::Session check;
  bool closed_now = false;
};

// Reads the check's row (what the QR check and the status need); a check found closed is answered whole.
Result<bool> answer_if_closed(db::Db& db, std::int64_t session_id, Closing& closing) {
  closing.check = TRY(pos::session_row_get(db, session_id));
  if (closing.check.status != "closed") return false;
  closing.check = TRY(pos::session_get(db, session_id));
  return true;
}

// The store's close, then its row for the cloud, under the hold the caller took.
template <class Close>
Status close_and_queue(db::Db& db, Closing& closing, Close&& close) {
  auto closed = close();
  if (!closed) return fail(close_refusal(std::move(closed.error())));
  closing.check = std::move(*closed);
  closing.closed_now = true;
  return session_close_enqueue(db, closing.check);
}

// After the lock: the bill, a sync whatever the bill's outcome, and the answer. A printer failure leaves the
// check closed and its row queued; the bill can be printed again from the check.
Result<pos::Session> finish_close(AppContext& ctx, Closing closing) {
  if (!closing.closed_now) return std::move(closing.check);
  Status printed = print_check_bill(ctx, closing.check);
  spawn_background_sync(ctx);
  if (!printed) return fail("Adisyon kapatildi ancak yazici hatasi: {}", printed.error().chain());
  return std::move(closing.check);
}

Result<pos::Session> close_session(AppContext& ctx, std::int64_t session_id, double service_charge,
                                   std::string payment_method, std::optional<std::string> meal_card_provider,
                                   std::optional<std::int64_t> account_id, std::optional<bool> force,
                                   std::optional<std::string> approver_pin) {
  service_charge = TRY(checked_lira(service_charge));
  TRY(check_optional_text(TextField::label, meal_card_provider));
  std::optional<std::string_view> provider;
  if (meal_card_provider) provider = *meal_card_provider;
  Closing closing;
  TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin), [&](db::Db& db, const pos::PinCheck& pin) -> Status {
        if (TRY(answer_if_closed(db, session_id, closing))) return {};
        TRY(ensure_no_qr_payment_unless_forced(closing.check, force.value_or(false)));
        return close_and_queue(db, closing, [&] {
          return pos::session_close(db, session_id, payment_method, provider, service_charge, account_id, pin);
        });
      }));
  return finish_close(ctx, std::move(closing));
}

Result<pos::Session> close_session_split(AppContext& ctx, std::int64_t session_id, double service_charge,
                                         std::vector<pos::SplitPart> splits, std::optional<bool> force,
                                         std::optional<std::string> approver_pin) {
  service_charge = TRY(checked_lira(service_charge));
  for (auto& part : splits) {
    TRY(check_optional_text(TextField::label, part.meal_card_provider));
    part.amount = TRY(checked_lira(part.amount));
    for (const auto& item : part.items) TRY(checked_quantity(item.qty));
  }
  Closing closing;
  TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin), [&](db::Db& db, const pos::PinCheck& pin) -> Status {
        const bool closed = TRY(answer_if_closed(db, session_id, closing));
        // Unlike the single close, an unconfirmed QR payment refuses a closed check too.
        TRY(ensure_no_qr_payment_unless_forced(closing.check, force.value_or(false)));
        if (closed) return {};
        return close_and_queue(db, closing,
                               [&] { return pos::session_close_split(db, session_id, splits, pin, service_charge); });
      }));
  return finish_close(ctx, std::move(closing));
}

}  // namespace

void register_session_close_commands(CommandTable& table) {
  table.bind("pos_close_session", close_session);
  table.bind("pos_close_session_split", close_session_split);
}

}  // namespace morvika::app
