#include "pos/day/business_day.hpp"

#include <chrono>

#include "pos/store/tenant_tz.hpp"
#include "util/input_check.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr int kLastYear = 9999;

// Why a key is not a date, said to staff: the key itself is named by the caller.
constexpr std::string_view kStrayCharacter = "beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)";
constexpr std::string_view kCutShort = "eksik (YYYY-AA-GG biçiminde olmalı)";
constexpr std::string_view kTrailing = "tarihten sonra fazladan karakter var";
constexpr std::string_view kNoSuchDay = "takvimde böyle bir gün yok";

// Up to `max` decimal digits at `pos`; at least one.
Result<int> read_number(std::string_view key, std::size_t& pos, std::size_t min, std::size_t max) {
  std::size_t start = pos;
  int value = 0;
  while (pos < key.size() && pos - start < max && key[pos] >= '0' && key[pos] <= '9') {
    value = value * 10 + (key[pos] - '0');
    ++pos;
  }
  if (pos - start >= min) return value;
  if (pos >= key.size()) return fail(std::string(kCutShort));
  return fail(std::string(kStrayCharacter));
}

Status expect_dash(std::string_view key, std::size_t& pos) {
  if (pos >= key.size()) return fail(std::string(kCutShort));
  if (key[pos] != '-') return fail(std::string(kStrayCharacter));
  ++pos;
  return {};
}

}  // namespace

Result<std::chrono::year_month_day> parse_day_key(std::string_view key) {
  std::size_t pos = 0;
  int y = TRY(read_number(key, pos, 4, 4));
  TRY(expect_dash(key, pos));
  // Month and day take both their digits: the callers compare keys as text with the dates they stored, so a
  // key written "2027-1-5" would name a day none of them finds and answer it empty.
  int m = TRY(read_number(key, pos, 2, 2));
  TRY(expect_dash(key, pos));
  int d = TRY(read_number(key, pos, 2, 2));
  if (pos != key.size()) return fail(std::string(kTrailing));
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return fail(std::string(kNoSuchDay));
  return ymd;
}

std::string business_date_current(db::Db& db) {
  TimeZone zone = tenant_tz_get();
  auto opened = db.query_value<std::string>("SELECT opened_at FROM day_sessions WHERE closed_at IS NULL LIMIT 1");
  if (opened && *opened) {
    if (auto t = parse_rfc3339(**opened)) return business_date_in_tz(*t, zone);
  }
  return business_date_in_tz(now(), zone);
}

BusinessClock business_clock(db::Db& db) {
  TimeZone zone = tenant_tz_get();
  auto today = zone.date_of(now());
  BusinessClock clock;
  clock.timezone = std::string(zone.name());
  clock.today = format_ymd(today);
  clock.yesterday = format_ymd(std::chrono::year_month_day(std::chrono::sys_days(today) - std::chrono::days(1)));
  clock.business_day = business_date_current(db);
  return clock;
}

Status check_day_key(const std::optional<std::string>& key) {
  if (!key) return {};
  auto day = parse_day_key(*key);
  if (!day) return fail(std::move(day.error()).wrap(fmt::format("gecersiz gun anahtari: {}", quote_for_log(*key))));
  return {};
}

Result<std::pair<std::string, std::string>> day_utc_bounds(std::string_view key) {
  auto day = parse_day_key(key);
  if (!day) return fail(std::move(day.error()).wrap(fmt::format("gecersiz gun anahtari: {}", quote_for_log(key))));
  TimeZone zone = tenant_tz_get();
  auto start = zone.local_midnight(*day);
  if (!start) return fail("gun UTC'ye cevrilemedi: {}", quote_for_log(key));
  // A key names at most year 9999, so the day after 9999-12-31 is no day of ours: refused, not wrapped.
  auto next = std::chrono::year_month_day(std::chrono::sys_days(*day) + std::chrono::days(1));
  if (static_cast<int>(next.year()) > kLastYear) return fail("takvim tasmasi");
  auto end = zone.local_midnight(next);
  if (!end) return fail("gun bitisi UTC'ye cevrilemedi: {}", quote_for_log(key));
  return std::pair(format_store(*start), format_store(*end));
}

Result<std::pair<std::string, std::string>> day_utc_bounds_checked(std::string_view from, std::string_view to) {
  auto start = TRY(day_utc_bounds(from)).first;
  auto end = TRY(day_utc_bounds(to)).second;
  return std::pair(std::move(start), std::move(end));
}

}  // namespace morvika::pos
