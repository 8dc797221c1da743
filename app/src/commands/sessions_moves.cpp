/*
 * Moves a check to another table, merges one check into another and takes a merge back. The move
 * and the merge change the store and queue their outbox row under one hold of the lock, then start
 * the sync after the block has released it.
 */
#include "commands/common.hpp"
#include "commands/sessions.hpp"
#include "pos/sessions/session_moves.hpp"
#include "pos/sync/sync_running.hpp"

namespace morvika::app {
namespace {

Result<pos::Session> transfer_session(AppContext& ctx, std::int64_t session_id, std::int64_t target_table_id) {
  pos::Session moved;
  {
    auto db = app_db(ctx).lock();
    moved = TRY(pos::session_transfer(*db, session_id, target_table_id));
    TRY(pos::session_transfer_enqueue(*db, moved));
  }
  spawn_background_sync(ctx);
  return moved;
}

Result<pos::Session> merge_sessions(AppContext& ctx, std::int64_t source_session_id, std::int64_t target_session_id) {
  pos::Session target;
  {
    auto db = app_db(ctx).lock();
    target = TRY(pos::session_merge(*db, source_session_id, target_session_id));
    // The row is queued from both ids, while the answer is the target check alone.
    TRY(pos::session_merge_enqueue(*db, source_session_id, target_session_id));
  }
  spawn_background_sync(ctx);
  return target;
}

// The cloud never hears of a merge taken back: nothing is queued and no sync is started.
Result<pos::Session> unmerge_session(AppContext& ctx, std::int64_t merged_session_id) {
  // Runs before the lock is taken and is given the shared store itself; a refusal here leaves the
  // merge untouched.
  TRY(pos::ensure_sync_not_running(app_db(ctx)));
  auto db = app_db(ctx).lock();
  return pos::session_unmerge(*db, merged_session_id);
}

}  // namespace

void register_session_move_commands(CommandTable& table) {
  table.bind("pos_transfer_session", transfer_session);
  table.bind("pos_merge_sessions", merge_sessions);
  table.bind("pos_unmerge_session", unmerge_session);
}

}  // namespace morvika::app
