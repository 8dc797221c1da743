// Corrections of a closed day booked into today's: the refund of a closed day's sale and the drawer
// correction. Both need a manager's approval; the approver's PIN is checked outside the lock, and the days
// are read again once it is taken back.
#include "commands/cash.hpp"
#include "commands/common.hpp"
#include "pos/cash/cross_day.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_guards.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using pos::PinCheck;
using pos::PinQuery;

// The input is shaped and checked without the lock, then two callbacks go to `with_pin_check`. The
// first only judges whether the refund can be booked; the second, which receives the outcome of
// the PIN check, judges it again and books.
Result<std::int64_t> cross_day_sale_refund(AppContext& ctx, std::int64_t ref_day_id, std::string item_name,
                                           double amount, bool is_cash, std::optional<std::string> note,
                                           std::optional<std::string> approver_pin, bool is_tip) {
  pos::CrossDayRefund refund = TRY(pos::cross_day_refund_input(ref_day_id, item_name, amount, is_cash, note, is_tip));
  // The texts are checked as they stand in `refund`, the form that gets booked, and not as raw
  // arguments.
  TRY(check_text(TextField::name, refund.item_name));
  TRY(check_optional_text(TextField::note, refund.note));
  return pos::with_pin_check(
      app_db(ctx), PinQuery::approval(approver_pin),
      [&](db::Db& db) -> Status {
        pos::CrossDayDays days = TRY(pos::cross_day_refund_days(db, ref_day_id));
        return pos::cross_day_refund_bounded(db, refund, days);
      },
      [&](db::Db& db, const PinCheck& pin) -> Result<std::int64_t> {
        // Today's day may have been closed while the PIN was checked, so nothing is carried over
        // from the first callback. Days and bound are worked out again in the same hold that
        // books.
        pos::CrossDayDays days = TRY(pos::cross_day_refund_days(db, ref_day_id));
        TRY(pos::cross_day_refund_bounded(db, refund, days));
        // An error here or in the steps above leaves the callback before anything is booked. The
        // approver can be none even on success and is handed to the booking as it is.
        std::optional<std::int64_t> approver = TRY(pos::ensure_manager_approval(db, pin));
        return pos::cross_day_refund_book(db, refund, days, approver);
      });
}

Result<std::int64_t> cross_day_cash_correction(AppContext& ctx, std::int64_t ref_day_id, double amount_signed,
                                               std::optional<std::string> note,
                                               std::optional<std::string> approver_pin) {
  pos::CrossDayCorrection correction = TRY(pos::cross_day_correction_input(ref_day_id, amount_signed, note));
  TRY(check_optional_text(TextField::note, correction.note));
  return pos::with_pin_check(
      app_db(ctx), PinQuery::approval(approver_pin),
      [&](db::Db& db) -> Status {
        // Only success counts here: the days found are dropped, since the second callback reads
        // its own. Unlike the refund, a correction has no bound to check.
        TRY(pos::cross_day_correction_days(db, ref_day_id));
        return {};
      },
      [&](db::Db& db, const PinCheck& pin) -> Result<std::int64_t> {
        pos::CrossDayDays days = TRY(pos::cross_day_correction_days(db, ref_day_id));
        std::optional<std::int64_t> approver = TRY(pos::ensure_manager_approval(db, pin));
        return pos::cross_day_correction_book(db, correction, days, approver);
      });
}

}  // namespace

// `register_cash_commands` calls this, so these commands need no registration of their own
// elsewhere.
void register_cross_day_commands(CommandTable& table) {
  table.bind("pos_cross_day_sale_refund", cross_day_sale_refund);
  table.bind("pos_cross_day_cash_correction", cross_day_cash_correction);
}

}  // namespace morvika::app
