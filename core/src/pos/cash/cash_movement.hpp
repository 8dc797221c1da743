// Cash movements (table `cash_movements`): money put into or taken out of the drawer for a reason other than
// a sale or a refund. Each belongs to the open day and, when one is open, to the open shift; the amount is
// lira rounded to kuruş and always positive, the kind gives the direction. Every function runs on the
// caller's connection and opens no transaction (each write is one statement).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/shift_cash.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kCashPaidIn = "paid_in";
inline constexpr std::string_view kCashPaidOut = "paid_out";

// The reasons the interface may choose, per kind, in the order it lists them. Other operations write their
// own reasons (cross_day_refund, cross_day_correction, tip_distribution), which this screen never edits.
inline constexpr std::array<std::string_view, 3> kCashInReasons = {"kasa_takviye", "iade_gelir", "diger"};
inline constexpr std::array<std::string_view, 6> kCashOutReasons = {"tedarikci_odeme", "personel_avans", "gider_fatura",
                                                                    "kasa_transfer",   "bahsis_odeme",   "diger"};

// The stored fields of one movement, as read before an edit or a delete.
struct CashMovementRow {
  std::string kind;
  double amount = 0;
  std::string reason;
  std::optional<std::string> note;
  std::int64_t day_session_id = 0;

  friend bool operator==(const CashMovementRow&, const CashMovementRow&) = default;
};

// The largest movement the drawer screen books or sets, exclusive: a typing slip of a few zeros is refused.
inline constexpr double kCashMovementLimitLira = 1'000'000.00;

// A movement amount from the page, rounded to kuruş: above 0 ("tutar pozitif olmali", also for a value that
// is not a number) and below kCashMovementLimitLira ("kasa hareketi tutarı çok büyük (en fazla 1.000.000 TL)").
Result<double> cash_movement_amount_check(double amount);

// The reason must be one of its kind's list, compared exactly: "gecersiz gerekce: '{}'", or
// "gecersiz hareket tipi: {}" for a kind that is neither paid_in nor paid_out.
Status cash_movement_reason_check(std::string_view kind, std::string_view reason);

// Records a movement in the open day and answers its local id. A repeated call with the same idempotency
// key (compared trimmed) answers the first movement's id and writes nothing, even once the day has closed.
// An amount that is not above 0 once rounded to kuruş is refused.
Result<std::int64_t> cash_movement_add(db::Db& db, std::string_view kind, std::string_view reason,
                                       std::optional<std::string_view> note, double amount,
                                       std::optional<std::string_view> idem_uid);

// The movement, when the movement screen may still change or delete it: it belongs to the open day, its
// reason is one of the screen's own and no live expense is paid with it. Otherwise the reason why not.
Result<CashMovementRow> cash_movement_load_editable(db::Db& db, std::int64_t local_id);

// The movements of a day, newest first, with the cashier's name ("" when none).
Result<std::vector<CashMovement>> cash_movements_of_day(db::Db& db, std::int64_t day_session_id);

}  // namespace morvika::pos
