// Time zones of the operating system's IANA database (through the date library; the process environment
// is never touched). A TimeZone is a cheap handle that can be copied freely.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.hpp"

namespace date {
class time_zone;
}

namespace morvika {

class TimeZone {
 public:
  // The zone of exactly this name: spelling and case must match; link names such as "Turkey" count.
  static std::optional<TimeZone> locate(std::string_view name);
  // Europe/Istanbul. Should the system lack its zone file, the zone's fixed offset of +03:00 stands in.
  static TimeZone istanbul();

  // The name the zone was located by.
  std::string_view name() const { return name_; }

  // The calendar date of the instant in this zone.
  std::chrono::year_month_day date_of(SysTime t) const;
  // The zone's offset from UTC at the instant, daylight-saving time included.
  std::chrono::seconds utc_offset(SysTime t) const;
  // The one instant at which the local clock shows 00:00:00 on `day`; none when midnight falls into a
  // daylight-saving gap or overlap. In whole seconds, which reach every date of a day key (SysTime counts
  // nanoseconds and ends in the year 2262).
  std::optional<std::chrono::sys_seconds> local_midnight(std::chrono::year_month_day day) const;

  // The first instant at which the local clock shows `t` or a later time: where it shows `t` twice (clocks
  // set back) the earlier of the two, and where it skips `t` (clocks set forward) the instant the skip ends.
  std::chrono::sys_seconds first_instant_at_or_after(std::chrono::local_seconds t) const;
  // The last instant at which the local clock shows `t` or an earlier time: where it shows `t` twice the
  // later of the two, and where it skips `t` the second before the skip.
  std::chrono::sys_seconds last_instant_at_or_before(std::chrono::local_seconds t) const;

  friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.name_ == b.name_; }

 private:
  TimeZone(const date::time_zone* zone, std::string_view name) : zone_(zone), name_(name) {}
  const date::time_zone* zone_;  // null: the fixed +03:00 stand-in
  std::string_view name_;        // owned by the zone database or a literal
};

// "%Y-%m-%d".
std::string format_ymd(std::chrono::year_month_day d);
// "%d.%m.%Y %H:%M": the instant as the wall clock of `zone` shows it, seconds dropped.
std::string format_dmy_hm(SysTime t, const TimeZone& zone);

}  // namespace morvika
