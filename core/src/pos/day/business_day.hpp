// Business-day keys ("%Y-%m-%d" in the tenant's time zone) and the UTC span of a day.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A day key written "YYYY-MM-DD", every digit there, naming a real calendar date; the error says what is
// wrong with any other text.
Result<std::chrono::year_month_day> parse_day_key(std::string_view key);

// The date, in the tenant's zone, on which the open business day was opened; today's date there when no
// day is open, the read fails or the opening time does not parse. A day opened at 23:30 and still open
// after midnight keeps stamping its own date. Never fails.
std::string business_date_current(db::Db& db);

// What the interface takes its dates from, so that a page never reads them off the browser's own clock and
// zone: the tenant's zone, today's and yesterday's dates there, and the business day the open day files its
// sales under (`business_date_current`), which stays the opening date while a day runs past midnight.
struct BusinessClock {
  std::string timezone;
  std::string today;
  std::string yesterday;
  std::string business_day;

  static constexpr std::string_view kRecordName = "BusinessClock";
  template <class V>
  static void fields(V& v) {
    v.required("timezone", &BusinessClock::timezone);
    v.required("today", &BusinessClock::today);
    v.required("yesterday", &BusinessClock::yesterday);
    v.required("business_day", &BusinessClock::business_day);
  }
  friend bool operator==(const BusinessClock&, const BusinessClock&) = default;
};

// The clock at this instant of the process clock. Never fails.
BusinessClock business_clock(db::Db& db);

// The UTC instants (store form, no fraction) of the local midnight that begins the day `key` in the
// tenant's zone and of the next one. Fails with "gecersiz gun anahtari: {}" for a key that is not a date
// (the cause says why), "gun UTC'ye cevrilemedi: {}" / "gun bitisi UTC'ye cevrilemedi: {}" when a midnight
// falls into a daylight-saving gap or overlap, and "takvim tasmasi" past the last representable date.
Result<std::pair<std::string, std::string>> day_utc_bounds(std::string_view key);

// A day key a command was given: none passes, and so does a date; anything else fails with the refusal of
// day_utc_bounds ("gecersiz gun anahtari: {}", the cause saying why), so that a report or list of a day that
// is no day is refused rather than answered empty.
Status check_day_key(const std::optional<std::string>& key);

// The UTC start of the day `from` and the UTC end of the day `to` (day_utc_bounds of each); the first
// failing key's error is returned unchanged. The window of a range of business days.
Result<std::pair<std::string, std::string>> day_utc_bounds_checked(std::string_view from, std::string_view to);

}  // namespace morvika::pos
