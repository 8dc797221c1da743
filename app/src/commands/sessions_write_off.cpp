/*
 * Writes off a check with an approver's PIN, queues the write-off for the cloud and then starts a
 * background sync. The store change and its queue row share one callback, and a failure in either
 * ends the command before the sync.
 */
#include "commands/common.hpp"
#include "commands/sessions.hpp"
#include "pos/sessions/write_off.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

Result<pos::Session> write_off_session(AppContext& ctx, std::int64_t session_id, std::string reason,
                                       std::optional<std::string> approver_pin) {
  TRY(check_text(TextField::label, reason));
  auto write_off_and_queue = [&](db::Db& db, const pos::PinCheck& pin) -> Result<pos::Session> {
    pos::WriteOff done = TRY(pos::session_write_off(db, session_id, reason, pin));
    // The cloud gets the reason the store call returned, not the caller's text.
    TRY(pos::session_write_off_enqueue(db, done.check, done.cloud_reason));
    return std::move(done.check);
  };
  pos::Session written_off =
      TRY(pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(approver_pin), write_off_and_queue));
  spawn_background_sync(ctx);
  return written_off;
}

}  // namespace

void register_session_write_off_commands(CommandTable& table) {
  table.bind("pos_write_off_session", write_off_session);
}

}  // namespace morvika::app
