#include "pos/business/report_window.hpp"

#include <chrono>

#include "pos/business/business.hpp"
#include "pos/day/business_day.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/input_check.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kAllHistory = "1970-01-01T00:00:00Z";
constexpr std::chrono::seconds kOneDay{86400};
constexpr std::chrono::seconds kLastSecondOfDay{86399};

struct DayBounds {
  std::chrono::sys_seconds start;
  std::chrono::sys_seconds end;
};

std::optional<DayBounds> calendar_bounds(std::string_view day) {
  auto date = parse_day_key(day);
  if (!date) return std::nullopt;
  TimeZone zone = tenant_tz_get();
  std::chrono::local_seconds midnight{std::chrono::local_days(*date).time_since_epoch()};
  return DayBounds{zone.first_instant_at_or_after(midnight),
                   zone.last_instant_at_or_before(midnight + kLastSecondOfDay)};
}

// The day sessions opened on the local date `day`: the earliest opening and, unless one is still open, the
// greatest closing. None when no session of that date is found or the search fails.
std::optional<ReportWindow> sessions_of_day(db::Db& db, std::string_view day, const DayBounds& bounds) {
  auto st = db.query(
      "SELECT opened_at, closed_at FROM day_sessions WHERE opened_at >= ?1 AND opened_at <= ?2 "
      "ORDER BY opened_at",
      format_store(bounds.start - kOneDay), format_store(bounds.end + kOneDay));
  if (!st) return std::nullopt;
  TimeZone zone = tenant_tz_get();
  std::optional<ReportWindow> window;
  bool still_open = false;
  while (true) {
    auto more = st->step();
    if (!more || !*more) break;
    auto opened = columns::text(*st, 0);
    auto closed = columns::opt_text(*st, 1);
    if (!opened || !closed) continue;
    auto opened_at = parse_rfc3339(*opened);
    if (!opened_at || business_date_in_tz(*opened_at, zone) != day) continue;
    if (!window) window = ReportWindow{*opened, std::nullopt};
    if (!*closed) {
      still_open = true;
    } else if (!window->end || **closed > *window->end) {
      window->end = **closed;
    }
  }
  if (window && still_open) window->end.reset();
  return window;
}

// The part of a date on which no day was opened that no business day's window holds: the days opened
// before it may run into it (past midnight, or for days while left open), and what they took is on their
// Zs and their dates. What is left is the rest of the date after the last of them closed; nothing while one
// of them is still open or when one closed after the date ended. An empty window starts after its end.
ReportWindow uncovered_part(db::Db& db, const DayBounds& bounds) {
  std::string start = format_store(bounds.start);
  std::string end = format_store(bounds.end);
  ReportWindow nothing{end, start};
  auto st = db.query(
      "SELECT MAX(closed_at), COALESCE(MAX(closed_at IS NULL), 0) FROM day_sessions WHERE opened_at < ?1", start);
  if (!st) return nothing;
  auto found = st->step();
  if (!found) return nothing;
  if (!*found) return ReportWindow{start, end};
  auto last_close = columns::opt_text(*st, 0);
  auto still_open = columns::i64(*st, 1);
  if (!last_close || !still_open) return nothing;
  if (*still_open != 0) return nothing;
  if (!*last_close) return ReportWindow{start, end};
  auto closed_at = parse_rfc3339(**last_close);
  if (!closed_at) return nothing;
  // A day's window ends just before its close, a date's report holds its last instant: the first instant
  // after the close is on no day.
  std::string after = format_store(*closed_at + std::chrono::nanoseconds(1));
  if (after > end) return nothing;
  if (after > start) start = std::move(after);
  return ReportWindow{std::move(start), std::move(end)};
}

enum class PeriodEnd { from, to };

// Why a bound longer than a date is refused: it was meant as an instant.
constexpr std::string_view kNotAnInstant = "geçerli bir zaman değil (RFC 3339 biçiminde olmalı)";
constexpr std::size_t kDayKeyMaxBytes = 10;

Result<std::string> period_bound(std::string_view text, PeriodEnd end) {
  if (auto bounds = calendar_bounds(text)) return format_store(end == PeriodEnd::from ? bounds->start : bounds->end);
  auto refused = [&](Error why) -> Result<std::string> {
    return fail(std::move(why).wrap(fmt::format("gecersiz gun anahtari: {}", quote_for_log(text))));
  };
  if (text.size() <= kDayKeyMaxBytes) return refused(parse_day_key(text).error());
  if (auto instant = parse_rfc3339(text)) return format_store(*instant);
  return refused(Error(std::string(kNotAnInstant)));
}

Result<std::optional<std::string>> given_period_bound(const std::optional<std::string>& text, PeriodEnd end) {
  if (!text) return std::optional<std::string>();
  return std::optional<std::string>(TRY(period_bound(std::string_view(*text), end)));
}

}  // namespace

Result<ReportPeriod> report_period_checked(ReportPeriod period) {
  TRY(check_day_key(period.day));
  period.from = TRY(given_period_bound(period.from, PeriodEnd::from));
  period.to = TRY(given_period_bound(period.to, PeriodEnd::to));
  return period;
}

std::optional<std::pair<std::string, std::string>> business_day_calendar_bounds(std::string_view day) {
  auto bounds = calendar_bounds(day);
  if (!bounds) return std::nullopt;
  return std::pair(format_store(bounds->start), format_store(bounds->end));
}

ReportWindow business_day_window(db::Db& db, const std::optional<std::string>& day,
                                 const std::optional<std::string>& from, const std::optional<std::string>& to) {
  if (day) {
    if (auto bounds = calendar_bounds(*day)) {
      if (auto window = sessions_of_day(db, *day, *bounds)) return *window;
      return uncovered_part(db, *bounds);
    }
  }
  return ReportWindow{from.value_or(std::string(kAllHistory)), to};
}

std::optional<std::int64_t> staff_report_business_id(db::Db& db) {
  auto staff_id = active_staff_id_get(db);
  if (!staff_id) return std::nullopt;
  // A failed read or a value that is not an integer restricts nothing, as a missing row does.
  auto st = db.query("SELECT report_business_id FROM staff WHERE id = ?1", *staff_id);
  if (!st) return std::nullopt;
  auto found = st->step();
  if (!found || !*found) return std::nullopt;
  auto value = columns::opt_i64(*st, 0);
  if (!value) return std::nullopt;
  return *value;
}

ReportBusiness business_report_identity(db::Db& db, std::int64_t business_id) {
  auto business = business_get(db, business_id);
  if (!business) return ReportBusiness{fmt::format("Bilinmeyen ({})", business_id), "?", "#888888"};
  return ReportBusiness{std::move(business->name), std::move(business->short_code), std::move(business->color)};
}

Result<BusinessCodes> business_report_codes(db::Db& db) {
  BusinessCodes codes;
  for (Business& b : TRY(business_list(db))) codes.emplace(b.id, std::move(b.short_code));
  return codes;
}

std::string business_report_code(const BusinessCodes& codes, std::int64_t business_id) {
  auto it = codes.find(business_id);
  return it == codes.end() ? "?" : it->second;
}

}  // namespace morvika::pos
