/*
 * Reads business days and turns each row into a DaySession. The reads that return a whole day
 * share kDaySessionColumns and day_session_from_row, so the column list and the decoding must
 * change together. A row with a NULL closed_at is the open day, and both guards get it through
 * day_current. Nothing here writes to the database.
 */
#include "pos/day/day_session.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos/day/business_day.hpp"
#include "pos/day/z_numbers.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

const std::string& select_open_day() {
  // Built once, on the first call, and reused afterwards. LIMIT 1 relies on there being at most
  // one open day, as no order is given.
  static const std::string sql =
      fmt::format("SELECT {} FROM day_sessions WHERE closed_at IS NULL LIMIT 1", kDaySessionColumns);
  return sql;
}

const std::string& select_day_by_id() {
  static const std::string sql = fmt::format("SELECT {} FROM day_sessions WHERE id = ?1", kDaySessionColumns);
  return sql;
}

}  // namespace

// The indexes follow kDaySessionColumns position by position, so a column inserted in the middle
// of that list shifts every later get here. The opening float is read as a plain integer, unlike
// the other amounts, which may be NULL.
DaySession day_session_from_row(const db::Statement& st) {
  DaySession d;
  d.id = st.get_int(0);
  d.z_no = st.get_int(1);
  d.opened_at = st.get_text(2);
  d.closed_at = st.get<std::optional<std::string>>(3);
  d.opening_float = kurus_to_lira(st.get_int(4));
  d.counted_cash = kurus_to_lira(st.get<std::optional<std::int64_t>>(5));
  d.expected_cash = kurus_to_lira(st.get<std::optional<std::int64_t>>(6));
  d.over_short = kurus_to_lira(st.get<std::optional<std::int64_t>>(7));
  d.note = st.get<std::optional<std::string>>(8);
  d.counted_card = kurus_to_lira(st.get<std::optional<std::int64_t>>(9));
  d.counted_meal_card = kurus_to_lira(st.get<std::optional<std::int64_t>>(10));
  d.variance_reason = st.get<std::optional<std::string>>(11);
  d.variance_approved_by = st.get<std::optional<std::int64_t>>(12);
  return d;
}

Result<std::optional<DaySession>> day_current(db::Db& db) {
  auto st = TRY(db.query(select_open_day()));
  if (!TRY(st.step())) return std::optional<DaySession>();
  return std::optional<DaySession>(day_session_from_row(st));
}

Result<DaySession> day_get(db::Db& db, std::int64_t id) {
  auto st = TRY(db.query(select_day_by_id(), id));
  if (!TRY(st.step())) return fail("gun oturumu bulunamadi: {}", id);
  return day_session_from_row(st);
}

Result<std::optional<std::string>> day_current_opened_at(db::Db& db) {
  return db.query_value<std::string>("SELECT opened_at FROM day_sessions WHERE closed_at IS NULL LIMIT 1");
}

Status ensure_day_open(db::Db& db) {
  if (!TRY(day_current(db))) return fail("POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
  return {};
}

Status ensure_closed_in_open_day(db::Db& db, const std::optional<std::string>& closed_at,
                                 const ClosedInOpenDayTexts& texts) {
  TRY(ensure_day_open(db));
  // The day is read again because ensure_day_open answers only a status, and the comparison below
  // needs the opening time.
  auto day = TRY(day_current(db));
  if (!day) return fail(std::string(texts.no_day));
  if (!closed_at || closed_at->empty()) return fail(std::string(texts.no_close_time));
  // Only a strictly earlier close is refused: with a day opened at 08:00, a check closed that date
  // at 07:59 fails and one closed at 08:00 passes.
  if (*closed_at < day->opened_at) return fail(std::string(texts.earlier_day));
  return {};
}

Result<std::vector<std::int64_t>> day_ids_opened_on(db::Db& db, std::string_view key) {
  auto [start, end] = TRY(day_utc_bounds(key));
  // The date is taken from the start instant, so both sides of the comparison in the loop come
  // from business_date_in_tz.
  std::string date = business_date_in_tz(TRY(parse_rfc3339(start)), tenant_tz_get());
  // A day a little wider than the date's own bounds, so that an opening time written with another offset
  // still reaches the date check below.
  SysTime from = TRY(parse_rfc3339(start)) - std::chrono::days(1);
  SysTime to = TRY(parse_rfc3339(end)) + std::chrono::days(1);
  auto st = TRY(db.query("SELECT id, opened_at FROM day_sessions WHERE opened_at >= ?1 AND opened_at < ?2 ORDER BY id",
                         format_store(from), format_store(to)));
  TimeZone zone = tenant_tz_get();
  std::vector<std::int64_t> ids;
  while (TRY(st.step())) {
    auto opened = parse_rfc3339(st.get_text(1));
    if (opened && business_date_in_tz(*opened, zone) == date) ids.push_back(st.get_int(0));
  }
  return ids;
}

Result<std::int64_t> day_next_z_no(db::Db& db) {
  auto last = TRY(db.query_value<std::int64_t>("SELECT COALESCE(MAX(z_no), 0) FROM day_sessions")).value_or(0);
  // With a highest stored number of 41 and a floor of 57 the next day takes 58; with no days and
  // no floor it takes 1.
  return std::max(last, z_number_floor(db, day_z_floor_key())) + 1;
}

}  // namespace morvika::pos
