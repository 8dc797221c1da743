/*
 * Reads rows of `businesses` into Business values and answers two questions about the active ones.
 * The single read and the list share one column list and one row reader, so a malformed row fails
 * both in the same way. The count and the default id drop their errors and fall back to 1, so
 * their callers get no sign of a failed read.
 */
#include "pos/business/business.hpp"

#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// read_business reads these by position, 0 to 8: a column added in the middle shifts every index
// after it.
constexpr std::string_view kColumns =
    "id, name, short_code, color, is_active, sort_order, server_id, uid, printer_target";

// A value of the wrong storage class fails the read instead of being converted.
Result<Business> read_business(const db::Statement& st) {
  Business b;
  b.id = TRY(columns::i64(st, 0));
  b.name = TRY(columns::text(st, 1));
  b.short_code = TRY(columns::text(st, 2));
  b.color = TRY(columns::text(st, 3));
  b.is_active = TRY(columns::i64(st, 4)) != 0;
  b.sort_order = TRY(columns::i64(st, 5));
  b.server_id = TRY(columns::opt_i64(st, 6));
  b.uid = TRY(columns::opt_text(st, 7)).value_or(std::string());
  // A null or blank target leaves the field as constructed, so "  mutfak " is kept as "mutfak" and
  // "   " as no target.
  if (auto target = TRY(columns::opt_text(st, 8))) {
    std::string_view trimmed = trim_ws(*target);
    if (!trimmed.empty()) b.printer_target = std::string(trimmed);
  }
  return b;
}

}  // namespace

Result<Business> business_get(db::Db& db, std::int64_t id) {
  static const std::string sql = fmt::format("SELECT {} FROM businesses WHERE id = ?1", kColumns);
  auto st = TRY(db.query(sql, id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::business, id));
  return read_business(st);
}

Result<std::vector<Business>> business_list(db::Db& db) {
  static const std::string sql = fmt::format("SELECT {} FROM businesses ORDER BY sort_order, id", kColumns);
  auto st = TRY(db.query(sql));
  std::vector<Business> out;
  while (TRY(st.step())) out.push_back(TRY(read_business(st)));
  return out;
}

std::int64_t business_active_count(db::Db& db) {
  auto n = db.query_value<std::int64_t>("SELECT COUNT(*) FROM businesses WHERE is_active = 1");
  // The second test is for a missing value, not for zero: with no active business the count is a
  // real 0 and is answered as 0.
  if (!n || !*n) return 1;
  return **n;
}

std::int64_t business_default_id(db::Db& db) {
  auto id =
      db.query_value<std::int64_t>("SELECT id FROM businesses WHERE is_active = 1 ORDER BY sort_order, id LIMIT 1");
  if (!id || !*id) return 1;
  return **id;
}

}  // namespace morvika::pos
