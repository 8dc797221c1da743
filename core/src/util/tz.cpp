/*
 * Converts between UTC instants and the local time of a named zone. The date library answers the
 * zone questions, and results are carried over to std::chrono types through their counts since
 * 1970. A handle whose zone pointer is null takes a fixed-offset branch in each conversion, so a
 * new method that uses the pointer needs that branch too. Going from local time to UTC can meet a
 * skipped or repeated hour, and the three methods that do so differ in how they settle it.
 */
#include "util/tz.hpp"

#include <date/tz.h>
#include <fmt/format.h>

namespace morvika {
namespace {

constexpr std::chrono::hours kIstanbulOffset{3};

// The two libraries' date types are unrelated, but both count days from 1970-01-01, so the day
// count carries the date across.
std::chrono::year_month_day to_std(const date::year_month_day& d) {
  return std::chrono::year_month_day(
      std::chrono::sys_days(std::chrono::days(date::sys_days(d).time_since_epoch().count())));
}

}  // namespace

std::optional<TimeZone> TimeZone::locate(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // The library reports an unknown name by throwing; here that becomes an empty result.
  try {
    const date::time_zone* zone = date::locate_zone(name);
    if (zone == nullptr) return std::nullopt;
    // The system database keeps a link name (a symbolic link such as Turkey) as a zone of its own name.
    return TimeZone(zone, zone->name());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TimeZone TimeZone::istanbul() {
  // Looked up once, on the first call; a failed lookup is therefore kept for the life of the
  // process as well.
  static const TimeZone zone = [] {
    auto located = locate("Europe/Istanbul");
    return located ? *located : TimeZone(nullptr, "Europe/Istanbul");
  }();
  return zone;
}

std::chrono::seconds TimeZone::utc_offset(SysTime t) const {
  if (zone_ == nullptr) return kIstanbulOffset;
  return zone_->get_info(date::sys_seconds(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch())).offset;
}

std::chrono::year_month_day TimeZone::date_of(SysTime t) const {
  // The library's lookups take whole seconds. Rounding down keeps a fractional instant before 1970
  // in the second it belongs to.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  if (zone_ == nullptr) {
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(secs + kIstanbulOffset));
  }
  auto local = zone_->to_local(date::sys_seconds(secs.time_since_epoch()));
  return to_std(date::year_month_day(date::floor<date::days>(local)));
}

std::optional<std::chrono::sys_seconds> TimeZone::local_midnight(std::chrono::year_month_day day) const {
  auto days = std::chrono::sys_days(day).time_since_epoch();
  if (zone_ == nullptr) return std::chrono::sys_seconds(days - kIstanbulOffset);
  date::local_seconds local{std::chrono::duration_cast<std::chrono::seconds>(days)};
  date::local_info info = zone_->get_info(local);
  if (info.result != date::local_info::unique) return std::nullopt;
  // Local time minus offset is UTC: midnight of 2025-03-07 at +03:00 is 21:00 UTC on 2025-03-06.
  return std::chrono::sys_seconds(local.time_since_epoch() - info.first.offset);
}

std::chrono::sys_seconds TimeZone::first_instant_at_or_after(std::chrono::local_seconds t) const {
  if (zone_ == nullptr) return std::chrono::sys_seconds(t.time_since_epoch() - kIstanbulOffset);
  date::local_info info = zone_->get_info(date::local_seconds(t.time_since_epoch()));
  // In a gap, `second` describes the period after the change, so its beginning is the instant the
  // skip ends.
  if (info.result == date::local_info::nonexistent)
    return std::chrono::sys_seconds(info.second.begin.time_since_epoch());
  // Unique or ambiguous: `first` holds the offset of the earlier reading.
  return std::chrono::sys_seconds(t.time_since_epoch() - info.first.offset);
}

std::chrono::sys_seconds TimeZone::last_instant_at_or_before(std::chrono::local_seconds t) const {
  if (zone_ == nullptr) return std::chrono::sys_seconds(t.time_since_epoch() - kIstanbulOffset);
  date::local_info info = zone_->get_info(date::local_seconds(t.time_since_epoch()));
  switch (info.result) {
    case date::local_info::nonexistent:
      return std::chrono::sys_seconds(info.second.begin.time_since_epoch() - std::chrono::seconds(1));
    // When clocks go back from +03:00 to +02:00, a repeated 03:30 is 00:30 UTC by the first offset
    // and 01:30 UTC by the second, the later reading.
    case date::local_info::ambiguous: return std::chrono::sys_seconds(t.time_since_epoch() - info.second.offset);
    default: return std::chrono::sys_seconds(t.time_since_epoch() - info.first.offset);
  }
}

std::string format_ymd(std::chrono::year_month_day d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

std::string format_dmy_hm(SysTime t, const TimeZone& zone) {
  // Adding the offset first makes the UTC calendar arithmetic below yield local fields; 14:05:59
  // then shows as 14:05.
  auto local = std::chrono::floor<std::chrono::minutes>(t + zone.utc_offset(t));
  auto day = std::chrono::floor<std::chrono::days>(local);
  std::chrono::year_month_day ymd(day);
  std::chrono::hh_mm_ss clock(local - day);
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", static_cast<unsigned>(ymd.day()),
                     static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()), clock.hours().count(),
                     clock.minutes().count());
}

}  // namespace morvika
