#include "pos/sync/unflushed_commits.hpp"

#include "logging/log.hpp"

namespace morvika::pos {
namespace {

constexpr std::int64_t kSynchronousNormal = 1;

// The statement that puts a level back, among the cached statements of the connection.
std::string_view restore_statement(int level) {
  switch (level) {
    case 2: return "PRAGMA synchronous = FULL";
    case 3: return "PRAGMA synchronous = EXTRA";
    default: return "PRAGMA synchronous = NORMAL";
  }
}

}  // namespace

std::optional<int> commit_flush_level(db::Db& db) {
  auto level = db.query_value<std::int64_t>("PRAGMA synchronous");
  if (!level || !*level) return std::nullopt;
  return static_cast<int>(**level);
}

UnflushedCommits::UnflushedCommits(db::Db& db, std::optional<int> store_level) : db_(db) {
  // In WAL mode NORMAL still keeps the database consistent; only the last commits may be lost in a power cut.
  if (!store_level || *store_level <= kSynchronousNormal) return;
  if (db_.run("PRAGMA synchronous = NORMAL")) restore_ = *store_level;
}

UnflushedCommits::~UnflushedCommits() {
  if (restore_ < 0) return;
  if (auto back = db_.run(restore_statement(restore_)); !back) {
    log::error("durnavi_agent_core::pos::sync", "veritabani disk esitleme ayari geri alinamadi: {}",
               back.error().chain());
  }
}

}  // namespace morvika::pos
