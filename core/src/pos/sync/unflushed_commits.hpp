// The sync's own bookkeeping (a row marked delivered or refused, the cloud id a create brought back, the
// status texts of a cycle) need not wait for the disk at each commit. Should a power cut lose such a write,
// the next cycle simply repeats it: the row goes out again under its idempotency key, and the cloud answers
// a repeat as already known (409, with its id), which the push accepts like a first answer. Waiting for the
// disk at every delivered row would otherwise cost more than the request itself.
#pragma once

#include <optional>

#include "db/db.hpp"

namespace morvika::pos {

// The connection's current setting (SQLite's level, 2 for FULL); none when it cannot be read.
std::optional<int> commit_flush_level(db::Db& db);

// While it lives, the connection commits without waiting for the disk; `store_level` (read beforehand with
// commit_flush_level, once for many guards) comes back when it ends. Only for a span in which the caller holds
// the database lock, so that no other writer's commit falls inside it.
class UnflushedCommits {
 public:
  UnflushedCommits(db::Db& db, std::optional<int> store_level);
  ~UnflushedCommits();
  UnflushedCommits(const UnflushedCommits&) = delete;
  UnflushedCommits& operator=(const UnflushedCommits&) = delete;

 private:
  db::Db& db_;
  int restore_ = -1;  // the setting to put back; none when nothing was changed
};

}  // namespace morvika::pos
