// Putting a closed business day right in today's open day: money given back today for a sale of a closed
// day (`cross_day_refunds`, and for cash a 'paid_out' movement of reason 'cross_day_refund'), or a signed
// correction of today's drawer on account of a closed day ('cross_day_correction'). The closed day and its
// rows are never touched; the bookings belong to today and are reported and closed with it. The movements
// are written here directly: the reason lists and the idempotency of ordinary movements do not apply, and
// the drawer screen refuses to edit or delete them.
//
// A command runs the checks in order: the input (no database), then under the lock the days, then the
// manager's approval, then the booking, which ends with an audit row whose failure is only logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Refunds and corrections must stay below this amount, either way: a typing slip of a few zeros is refused.
inline constexpr double kCrossDayLimitLira = 1'000'000.00;

struct CrossDayRefund {
  std::int64_t ref_day_id = 0;
  std::string item_name;  // trimmed
  double amount = 0;      // lira, rounded to kuruş
  bool is_cash = true;
  std::optional<std::string> note;  // trimmed, none when blank
  bool is_tip = false;
};

struct CrossDayCorrection {
  std::int64_t ref_day_id = 0;
  double amount_signed = 0;  // lira, rounded to kuruş: above 0 into the drawer, below 0 out of it
  std::optional<std::string> note;
};

// Today's open day and the closed day a booking refers to.
struct CrossDayDays {
  DaySession today;
  DaySession closed;
};

// The refund's own checks, in order: an item name ("iade kalemi adı boş olamaz"), an amount above zero
// once rounded ("iade tutarı pozitif olmalı") and below the limit ("iade tutarı çok büyük").
Result<CrossDayRefund> cross_day_refund_input(std::int64_t ref_day_id, std::string_view item_name, double amount,
                                              bool is_cash, const std::optional<std::string>& note, bool is_tip);

// Under the lock: an open day ("gün kapalı — iade bugüne yazılamaz; önce günü açın"), the referred day
// ("gun oturumu bulunamadi: {}"), not today's ("bugünü cross-gün iadeyle düzeltemezsiniz (aynı gün)") and
// closed ("referans gün hâlâ açık — cross-gün iade yalnız kapalı gün içindir"). No login is required.
Result<CrossDayDays> cross_day_refund_days(db::Db& db, std::int64_t ref_day_id);

// A refund gives back no more than the closed day took of its kind: its cash or card sales less what it paid
// back that way itself, or its cash or card tips, less what earlier cross-day refunds of that kind gave back
// of the same day ("iade tutarı ({:.2f} TL), Z-{} gününün {} kalanı ({:.2f} TL) aşıyor"). A cash refund
// also never takes more than today's drawer holds ("kasada bu iade için yeterli nakit yok ({:.2f} TL) — iade
// kasayı eksiye düşürür"). Only reads.
Status cross_day_refund_bounded(db::Db& db, const CrossDayRefund& refund, const CrossDayDays& days);

// What a closed day has left to give back in cash or by card: what it took that way less what it paid back
// itself, what the cross-day refunds naming it gave back, and what the refunds of its orders gave back since it
// closed, never below 0; in lira, with how that kind reads in a refusal. Both a cross-day refund and the refund
// of one of the day's orders stay within it, so that the day's money goes back once.
struct ClosedDayLeft {
  double amount = 0;
  std::string what;
};
Result<ClosedDayLeft> closed_day_left(db::Db& db, const DaySession& closed, bool is_cash, bool is_tip);

// The closed business day whose window holds the sale of the order (a check's orders sold at its close, a
// counter order when its money came in); none while that day is open or for an order of no day.
Result<std::optional<DaySession>> order_closed_sale_day(db::Db& db, std::int64_t order_local_id);

// Books the refund row and, for cash, its movement into today's day and open shift, in one transaction of
// its own (so it is called outside one); then the audit row. Returns the refund's `local_id`.
Result<std::int64_t> cross_day_refund_book(db::Db& db, const CrossDayRefund& refund, const CrossDayDays& days,
                                           std::optional<std::int64_t> approver);

// The correction's own checks: not zero once rounded ("düzeltme tutarı sıfır olamaz"), below the limit
// either way ("düzeltme tutarı çok büyük").
Result<CrossDayCorrection> cross_day_correction_input(std::int64_t ref_day_id, double amount_signed,
                                                      const std::optional<std::string>& note);

// Under the lock: a logged-in cashier when cashiers exist, then the days as for the refund with the
// correction's own texts.
Result<CrossDayDays> cross_day_correction_days(db::Db& db, std::int64_t ref_day_id);

// Books the movement (one statement) and then the audit row. Returns the movement's `local_id`.
Result<std::int64_t> cross_day_correction_book(db::Db& db, const CrossDayCorrection& correction,
                                               const CrossDayDays& days, std::optional<std::int64_t> approver);

}  // namespace morvika::pos
