/*
 * Stores one row per print attempt and answers from those rows which cloud jobs were already
 * printed. A job is found by a row of kind 'agent_job' with ok = 1 whose label is "job:" and the
 * job id. The insert stores the label as it is given, so its caller must build that form for the
 * two lookups to find the row.
 */
#include "pos/store/print_log.hpp"

#include <sqlite3.h>

#include <string>

#include "logging/log.hpp"
#include "pos/day/business_day.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::store";
constexpr std::string_view kJobLabelPrefix = "job:";

}  // namespace

Status print_log_insert(db::Db& db, std::string_view kind, std::optional<std::string_view> label, bool ok,
                        std::optional<std::string_view> error, std::optional<std::string_view> target) {
  std::string created_at = now_store();
  std::string day = business_date_current(db);
  return db.run(
      "INSERT INTO print_log(kind, label, ok, error, created_at, day, target)\n"
      "         VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      kind, label, ok ? 1 : 0, error, created_at, day, target);
}

bool print_log_job_printed(db::Db& db, std::int64_t job_id) {
  auto hit =
      db.query_value<std::int64_t>("SELECT 1 FROM print_log WHERE kind = 'agent_job' AND label = ?1 AND ok = 1 LIMIT 1",
                                   fmt::format("{}{}", kJobLabelPrefix, job_id));
  // The outer test covers a database error, the inner one a query without a row.
  return hit && hit->has_value();
}

std::vector<std::int64_t> print_log_recent_jobs(db::Db& db) {
  std::vector<std::int64_t> ids;
  auto st = db.prepare(
      "SELECT label FROM print_log WHERE kind = 'agent_job' AND ok = 1\n"
      "                 ORDER BY id DESC LIMIT ?1");
  if (!st) {
    log::warn(kLogTarget, "print_log okunamadi: {}", st.error().chain());
    return ids;
  }
  if (sqlite3_bind_int64(st->raw(), 1, kPrintLogRecentJobs) != SQLITE_OK) {
    log::warn(kLogTarget, "print_log okunamadi: {}", sqlite3_errmsg(db.raw()));
    return ids;
  }
  while (true) {
    auto row = st->step();
    // An error ends the loop like the last row does, so ids read before it are kept.
    if (!row || !*row) break;
    if (sqlite3_column_type(st->raw(), 0) != SQLITE_TEXT) continue;
    std::string_view label = st->get_text_view(0);
    if (!label.starts_with(kJobLabelPrefix)) continue;
    // "job:42" adds 42; a remainder that does not parse is skipped. The LIMIT has already counted
    // such rows, so the result can be shorter than it.
    if (auto id = parse_i64_strict(label.substr(kJobLabelPrefix.size()))) ids.push_back(*id);
  }
  return ids;
}

}  // namespace morvika::pos
