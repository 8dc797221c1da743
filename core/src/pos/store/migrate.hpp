// Bringing a database of any earlier shape to the current one, keeping the schema version in
// PRAGMA user_version (32 after the last step). Three kinds of step run in a fixed order at every start:
//  - always-run steps add what is missing with statements that are harmless when it exists;
//  - ladder steps run while user_version is below their number and then set it; they run every statement
//    even after one failed, keep the first failure, and leave the version unset when there was one;
//  - verifying ladder steps drop the errors of their statements and set the version only when a check of
//    the resulting shape passes, so a failed check is retried at the next start.
// SQLite has no ADD COLUMN IF NOT EXISTS: an ALTER that fails with "duplicate column" counts as done.
// The steps run inside the store opening's one transaction; the step that needs its own (the outbox rebuild)
// takes a savepoint within it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

constexpr std::int64_t kSchemaVersion = 33;

// Every step after the schema text, in order; the first error that may stop the opening is returned.
Status migrate_schema(db::Db& db);

// A new file: user_version 0 and nothing in it yet.
Result<bool> store_is_new(db::Db& db);

// A new file gets the end state of the steps at once instead of climbing them: the current schema text
// (every table, index and trigger as the steps leave them, in the order they create them), the rows the
// steps add (the sync cursors in `meta`, business 1 with its uid) and the current version. The caller's
// transaction makes it one commit. Much faster than the steps, whose every ADD COLUMN re-reads the schema.
Status create_current_schema(db::Db& db);

// Removes the demo menu that early versions seeded (products without cloud identity and tenant, their
// option-group links, and the categories of the same kind nobody uses), once: `meta` seed_purged = "1".
Status purge_demo_seed_menu(db::Db& db);

// "pos schema kurulamadi" around a failure of the schema text.
Error wrap_schema_error(Error e);

// ---- building blocks, exposed for tests ----

Result<std::int64_t> user_version_get(db::Db& db);
bool is_duplicate_column_error(const Error& e);
// One statement without parameters; a duplicate-column error is success.
Status exec_alter_ignore_duplicate(db::Db& db, std::string_view sql);
// A batch; the first error other than a duplicate column goes into an empty slot, later ones are dropped.
void exec_alter_collect_error(db::Db& db, std::optional<Error>& slot, std::string_view sql);
// Whether the table has the column; false when the check itself fails.
bool column_exists(db::Db& db, std::string_view table, std::string_view column);

}  // namespace morvika::pos
