/*
 * Holds back pulled links until they can be placed, in a table keyed by uid. A save inserts or
 * replaces the waiting change, and a replay reads the waiting rows into memory, hands those of the
 * wanted kinds to the applier of their kind and deletes each one that applier reports as done. A
 * row it reports as not done stays for a later replay.
 */
#include "pos/sync/pending_links.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "pos/store/columns.hpp"
#include "pos/sync/menu_delta.hpp"
#include "pos/sync/stock_delta.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

struct PendingLinkRow {
  std::string kind;
  std::string uid;
  std::int64_t rev = 0;
  std::int64_t deleted = 0;
  std::string data;
};

Result<PendingLinkRow> read_row(const db::Statement& st) {
  PendingLinkRow row;
  row.kind = TRY(columns::text(st, 0));
  row.uid = TRY(columns::text(st, 1));
  row.rev = TRY(columns::i64(st, 2));
  row.deleted = TRY(columns::i64(st, 3));
  row.data = TRY(columns::text(st, 4));
  return row;
}

// False keeps the row waiting, true lets the caller delete it; an applier's error is passed on.
Result<bool> place(db::Db& db, const PendingLinkRow& row) {
  const Json data = parse_json(row.data).value_or(Json::object());
  if (row.kind == kItemGroupLinkKind) return menu_apply_item_group_link(db, row.deleted != 0, data);
  // These two appliers take a whole change entry, so it is rebuilt from the columns.
  const Json entry = {{"uid", row.uid}, {"rev", row.rev}, {"deleted", row.deleted != 0}, {"data", data}};
  if (row.kind == kRecipeLinkKind) return recipe_apply_entity(db, entry);
  if (row.kind == kBundleLinkKind) return bundle_apply_entity(db, entry);
  return true;  // a kind nothing can place: dropped
}

}  // namespace

Status pending_link_save(db::Db& db, std::string_view kind, std::string_view uid, std::int64_t rev, bool deleted,
                         const Json& data) {
  if (uid.empty()) return {};
  TRY(db.exec(
      "CREATE TABLE IF NOT EXISTS pending_menu_links ( kind TEXT NOT NULL, uid TEXT NOT NULL PRIMARY KEY, rev INTEGER "
      "NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, data TEXT NOT NULL, created_at TEXT NOT NULL );"));
  // With rev 7 stored, an incoming 6 changes nothing, while 7 or 8 replaces the row.
  return db.run(
      "INSERT INTO pending_menu_links(kind, uid, rev, deleted, data, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON "
      "CONFLICT(uid) DO UPDATE SET kind = excluded.kind, rev = excluded.rev, deleted = excluded.deleted, data = "
      "excluded.data WHERE excluded.rev >= pending_menu_links.rev",
      kind, uid, rev, deleted ? 1 : 0, to_text(data), now_store());
}

// Before the first deferral there is no table and the statement fails, which is harmless here.
void pending_link_delete(db::Db& db, std::string_view uid) {
  if (uid.empty()) return;
  (void)db.run("DELETE FROM pending_menu_links WHERE uid = ?1", uid);
}

Status pending_links_replay(db::Db& db, std::span<const std::string_view> kinds) {
  auto exists =
      TRY(db.query_value<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type='table' AND name='pending_menu_links'"));
  if (!exists) return {};

  // Read first: placing a row deletes it, which must not happen under a running read of the same table.
  std::vector<PendingLinkRow> rows;
  {
    auto st = TRY(db.query("SELECT kind, uid, rev, deleted, data FROM pending_menu_links"));
    while (TRY(st.step())) {
      // A row that cannot be read is skipped and stays in the table, so it does not block the
      // others.
      if (auto row = read_row(st)) rows.push_back(std::move(*row));
    }
  }
  for (const PendingLinkRow& row : rows) {
    if (std::ranges::find(kinds, std::string_view(row.kind)) == kinds.end()) continue;
    if (TRY(place(db, row))) pending_link_delete(db, row.uid);
  }
  return {};
}

}  // namespace morvika::pos
