// What a till holds that a backup of it lacks: the sales, payments, refunds and day closes a restore of that
// backup takes off the till, whether the cloud has them or not. Staff are told before they force the
// restore and again after it, with the money by method, so that the drawer can be counted against it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct RestoreGap {
  std::int64_t sales = 0;  // counter sales, and checks closed
  std::int64_t sales_kurus = 0;
  std::int64_t payments = 0;  // money taken outside those sales: part payments, pay-later collections
  std::int64_t payments_kurus = 0;
  std::int64_t refunds = 0;
  std::int64_t refunds_kurus = 0;
  std::int64_t closes = 0;                        // business days closed
  std::map<std::string, std::int64_t> by_method;  // money in less money paid back, kuruş, by stored method name

  bool empty() const { return sales == 0 && payments == 0 && refunds == 0 && closes == 0; }
  friend bool operator==(const RestoreGap&, const RestoreGap&) = default;
};

// Compares `till` with `backup`, both read only. A row is the backup's when the backup has the same row (same
// id and creation time) in the same state: a check closed on the till and open in the backup is a sale the
// backup lacks, a counter sale collected on the till and unpaid in the backup a payment.
Result<RestoreGap> restore_gap(db::Db& till, db::Db& backup);

// "2 satış, 495,00 TL, 1 iade, 15,00 TL, 1 gün kapanışı"; empty when nothing is lacking.
std::string restore_gap_text(const RestoreGap& gap);
// "nakit 480,00 TL, kart 20,00 TL": the money by method, in a fixed order of methods.
std::string restore_gap_methods_text(const RestoreGap& gap);
// Kuruş as staff read money: "1.234,50".
std::string lira_text(std::int64_t kurus);

// The gap as the restore notice keeps it, and read back (an absent or unreadable member is nothing lacking).
Json restore_gap_json(const RestoreGap& gap);
RestoreGap restore_gap_from_json(const Json& doc);

}  // namespace morvika::pos
