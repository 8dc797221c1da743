/*
 * Turns instants into RFC 3339 text and such text back into instants. The formatters pass through
 * split, which yields the UTC date, time of day and nanoseconds, then add their own fraction and
 * suffix to the shared base text. Parsing checks the fixed positions first, then fraction and
 * offset, and the calendar ranges last, before it computes the UTC instant.
 */
#include "util/timestamp.hpp"

#include <fmt/format.h>

#include <charconv>

#include "util/input_check.hpp"

namespace morvika {
namespace {

using namespace std::chrono;

struct Parts {
  year_month_day ymd;
  hh_mm_ss<nanoseconds> tod{nanoseconds{0}};
  std::int64_t nanos = 0;
};

template <class Duration>
Parts split(time_point<system_clock, Duration> t) {
  // Rounding down, not toward zero, keeps the time of day non-negative for instants before 1970.
  auto day = floor<days>(t);
  Parts p;
  p.ymd = year_month_day(day);
  p.tod = hh_mm_ss<nanoseconds>(duration_cast<nanoseconds>(t - day));
  p.nanos = p.tod.subseconds().count();
  return p;
}

std::string fraction(std::int64_t nanos) {
  if (nanos == 0) return {};
  // Picks the shortest group that loses nothing: 250000000 gives .250, 250500000 gives .250500,
  // and 1500 needs all nine digits, .000001500.
  if (nanos % 1000000 == 0) return fmt::format(".{:03}", nanos / 1000000);
  if (nanos % 1000 == 0) return fmt::format(".{:06}", nanos / 1000);
  return fmt::format(".{:09}", nanos);
}

std::string base(const Parts& p) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(p.ymd.year()),
                     static_cast<unsigned>(p.ymd.month()), static_cast<unsigned>(p.ymd.day()), p.tod.hours().count(),
                     p.tod.minutes().count(), p.tod.seconds().count());
}

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Text order follows time order because '+' sorts before '.' and before the digits: 11:05:00+00:00
// precedes 11:05:00.250+00:00, and .250+ precedes .250500+. A 'Z' would sort after both.
std::string store_text(const Parts& p) { return base(p) + fraction(p.nanos) + "+00:00"; }

}  // namespace

std::string format_store(SysTime t) { return store_text(split(t)); }

std::string format_store(sys_seconds t) { return store_text(split(t)); }

std::string format_z(SysTime t) {
  Parts p = split(t);
  return base(p) + fraction(p.nanos) + "Z";
}

std::string format_micros_z(SysTime t) {
  Parts p = split(t);
  return base(p) + fmt::format(".{:06}Z", p.nanos / 1000);
}

std::string now_store() { return format_store(now()); }

Result<SysTime> parse_rfc3339(std::string_view s) {
  auto bad = [&] { return fail("gecersiz RFC 3339 zamani: {}", quote_for_log(s)); };
  int y, mo, d, h, mi, sec;
  // The length test has to come before the direct indexing; 19 characters reach through the
  // seconds.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return bad();
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return bad();
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return bad();
  size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // Nanoseconds one unit of the first digit is worth. It reaches zero after nine digits, so
    // later ones are consumed but add nothing.
    std::int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  if (pos >= s.size()) return bad();
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return bad();
    if (oh > 23 || om > 59) return bad();
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // A leap second (":60") is accepted and folded into the next second.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return bad();
  // Subtracting the offset gives UTC: 14:05 at +03:00 loses 180 minutes and becomes 11:05.
  auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(nanos) - minutes(offset_minutes);
  return time_point_cast<SysTime::duration>(t);
}

}  // namespace morvika
