#include "pos/business/business.hpp"

#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kColumns =
    "id, name, short_code, color, is_active, sort_order, server_id, uid, printer_target";

Business read_business(const db::Statement& st) {
  Business b;
  b.id = st.get_int(0);
  b.name = st.get_text(1);
  b.short_code = st.get_text(2);
  b.color = st.get_text(3);
  b.is_active = st.get_int(4) != 0;
  b.sort_order = st.get_int(5);
  b.server_id = st.get<std::optional<std::int64_t>>(6);
  b.uid = st.get_text(7);
  if (auto target = st.get<std::optional<std::string>>(8)) {
    std::string_view trimmed = trim_ws(*target);
    if (!trimmed.empty()) b.printer_target = std::string(trimmed);
  }
  return b;
}

}  // namespace

Result<Business> business_get(db::Db& db, std::int64_t id) {
  static const std::string sql = fmt::format("SELECT {} FROM businesses WHERE id = ?1", kColumns);
  auto st = TRY(db.query(sql, id));
  if (!TRY(st.step())) return fail(std::string(db::kNoRowsText));
  return read_business(st);
}

Result<std::vector<Business>> business_list(db::Db& db) {
  static const std::string sql = fmt::format("SELECT {} FROM businesses ORDER BY sort_order, id", kColumns);
  auto st = TRY(db.query(sql));
  std::vector<Business> out;
  while (TRY(st.step())) out.push_back(read_business(st));
  return out;
}

std::int64_t business_active_count(db::Db& db) {
  auto n = db.query_value<std::int64_t>("SELECT COUNT(*) FROM businesses WHERE is_active = 1");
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
