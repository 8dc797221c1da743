#include "pos/day/day_session.hpp"

#include "util/money.hpp"

namespace morvika::pos {
namespace {

std::optional<double> lira_column(const db::Statement& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return round2(kurus_to_lira(st.get_int(col)));
}

// One row of the day select list, in its column order.
DaySession read_day(const db::Statement& st) {
  DaySession d;
  d.id = st.get_int(0);
  d.z_no = st.get_int(1);
  d.opened_at = st.get_text(2);
  d.closed_at = st.get<std::optional<std::string>>(3);
  d.opening_float = round2(kurus_to_lira(st.get_int(4)));
  d.counted_cash = lira_column(st, 5);
  d.expected_cash = lira_column(st, 6);
  d.over_short = lira_column(st, 7);
  d.note = st.get<std::optional<std::string>>(8);
  d.counted_card = lira_column(st, 9);
  d.counted_meal_card = lira_column(st, 10);
  d.variance_reason = st.get<std::optional<std::string>>(11);
  d.variance_approved_by = st.get<std::optional<std::int64_t>>(12);
  return d;
}

}  // namespace

Result<std::optional<DaySession>> day_current(db::Db& db) {
  auto st = TRY(db.query(
      "SELECT id, z_no, opened_at, closed_at, opening_float_cents, counted_cash_cents, expected_cash_cents, "
      "over_short_cents, note, counted_card_cents, counted_meal_card_cents, variance_reason, variance_approved_by "
      "FROM day_sessions WHERE closed_at IS NULL LIMIT 1"));
  if (!TRY(st.step())) return std::optional<DaySession>();
  return std::optional<DaySession>(read_day(st));
}

Result<std::optional<std::string>> day_current_opened_at(db::Db& db) {
  return db.query_value<std::string>("SELECT opened_at FROM day_sessions WHERE closed_at IS NULL LIMIT 1");
}

Status ensure_day_open(db::Db& db) {
  if (!TRY(day_current(db))) return fail("POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
  return {};
}

}  // namespace morvika::pos
