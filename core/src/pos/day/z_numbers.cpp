/*
 * Keeps Z numbers from going back when a database is replaced. z_numbers_given gathers the last
 * number under each floor key from the day table, the fiscal ledger and the floors in `meta`; each
 * resulting pair has the form raise_z_number_floor takes to store it as a floor.
 */
#include "pos/day/z_numbers.hpp"

#include <fmt/format.h>

#include <map>
#include <string_view>

#include "pos/store/meta.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kBusinessFloorPrefix = "business_z_no_floor:";

Result<bool> has_table(db::Db& db, std::string_view name) {
  auto found =
      TRY(db.query_value<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", name));
  return found.has_value();
}

}  // namespace

std::string day_z_floor_key() {
  return "z_no_floor";
}

std::string business_z_floor_key(std::int64_t business_id) {
  return fmt::format("{}{}", kBusinessFloorPrefix, business_id);
}

std::int64_t z_number_floor(db::Db& db, const std::string& key) {
  return parse_opt_i64(meta_get(db, key)).value_or(0);
}

Result<std::vector<std::pair<std::string, std::int64_t>>> z_numbers_given(db::Db& db) {
  std::map<std::string, std::int64_t> last;
  auto keep = [&](const std::string& key, std::int64_t n) {
    // The test for n > 0 comes first because last[key] inserts a zero entry for a new key, which
    // would then be returned as a number given.
    if (n > 0 && n > last[key]) last[key] = n;
  };
  if (TRY(has_table(db, "day_sessions"))) {
    keep(day_z_floor_key(), TRY(db.query_value<std::int64_t>("SELECT MAX(z_no) FROM day_sessions")).value_or(0));
  }
  if (TRY(has_table(db, "fiscal_events"))) {
    auto st = TRY(db.query(
        "SELECT business_id, MAX(business_z_no) FROM fiscal_events WHERE kind = 'z_report' AND business_id IS NOT NULL "
        "AND business_z_no IS NOT NULL GROUP BY business_id"));
    while (TRY(st.step())) keep(business_z_floor_key(st.get_int(0)), st.get_int(1));
  }
  if (TRY(has_table(db, "meta"))) {
    // The prefix is compared with substr because its underscores would be wildcards in LIKE. A
    // stored floor of 12 against a table maximum of 9 leaves 12 in the map.
    auto st = TRY(db.query("SELECT key, value FROM meta WHERE key = ?1 OR substr(key, 1, ?3) = ?2", day_z_floor_key(),
                           kBusinessFloorPrefix, static_cast<std::int64_t>(kBusinessFloorPrefix.size())));
    while (TRY(st.step())) keep(st.get_text(0), parse_opt_i64(st.get<std::optional<std::string>>(1)).value_or(0));
  }
  return std::vector<std::pair<std::string, std::int64_t>>(last.begin(), last.end());
}

Status raise_z_number_floor(db::Db& db, const std::string& key, std::int64_t last) {
  if (last <= z_number_floor(db, key)) return {};
  return meta_set(db, key, std::to_string(last));
}

}  // namespace morvika::pos
