#include "commands/common.hpp"
#include "commands/sessions.hpp"
#include "pos/day/day_session.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sessions/table_list.hpp"
#include "pos/sync/table_claim.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

Result<std::vector<pos::TableListRow>> list_tables(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::tables_list(*db);
}

// The table's open check as it stands, or a new one, with its "session.create" row queued (also for a check
// that existed: the outbox keeps the first row under the key, and a check whose row was lost gets it back). An
// existing check is returned untouched: its guest count stays and the business day is not asked for, so a
// table opened before the day closed can still be served and settled.
//
// One transaction for all of it: a check never stands without the row that sends it, and the waiter's press
// waits for one commit to reach the disk, not one per write.
Result<pos::Session> open_or_create_check(db::Db& db, std::int64_t table_id, std::int64_t guest_count) {
  auto tx = TRY(db.begin());
  pos::Session check;
  if (auto open = TRY(pos::open_check_on_table(db, table_id))) {
    check = TRY(pos::session_get(db, *open));
  } else {
    TRY(pos::ensure_day_open(db));
    pos::TableForCheck table = TRY(pos::table_for_check(db, table_id));
    const std::int64_t check_id =
        TRY(pos::session_open(db, table_id, guest_count, table.table_no, table.label, table.tenant_id));
    // The QR orders already waiting on the table count in the new check's total from the start.
    TRY(pos::session_refresh_remote_total(db, check_id));
    check = TRY(pos::session_get(db, check_id));
  }
  TRY(pos::session_create_enqueue(db, check));
  TRY(tx.commit());
  return check;
}

Result<pos::Session> open_session(AppContext& ctx, std::int64_t table_id, std::int64_t guest_count) {
  TRY(checked_count(guest_count, kGuestCountLimit, "kişi sayısı"));
  bool has_open_check = false;
  {
    auto db = app_db(ctx).lock();
    has_open_check = TRY(pos::open_check_on_table(*db, table_id)).has_value();
  }
  if (!has_open_check) {
    // Asked with the lock free: the cloud may take seconds. Only a refusal stops the open; a cloud that
    // cannot be asked must not keep a table from being served.
    auto claim = pos::claim_table_lock(agent_config_or_default(ctx), table_id);
    if (claim && !claim->allowed()) return fail(*claim->refusal);
  }

  pos::Session check;
  {
    // Looked up again: another open of the same table may have created the check meanwhile.
    auto db = app_db(ctx).lock();
    check = TRY(open_or_create_check(*db, table_id, guest_count));
  }
  spawn_background_sync(ctx);
  return check;
}

}  // namespace

void register_session_open_commands(CommandTable& table) {
  table.bind("pos_list_tables", list_tables);
  table.bind("pos_open_session", open_session);
}

}  // namespace morvika::app
