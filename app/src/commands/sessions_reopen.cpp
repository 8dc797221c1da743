#include "commands/common.hpp"
#include "commands/sessions.hpp"
#include "pos/day/day_reopen.hpp"
#include "pos/sessions/session_reopen.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

Result<pos::Session> reopen_session(AppContext& ctx, std::int64_t session_id, std::string reason,
                                    std::optional<std::string> approver_pin) {
  TRY(check_text(TextField::label, reason));
  auto reopen_and_queue = [&](db::Db& db, const pos::PinCheck& pin) -> Result<pos::Session> {
    pos::Session check = TRY(pos::session_reopen(db, session_id, reason, pin));
    // Also for a check found open: its row is queued if it is missing, under the key it already had.
    TRY(pos::session_reopen_enqueue(db, check));
    return check;
  };
  pos::Session reopened =
      TRY(pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(approver_pin), reopen_and_queue));
  spawn_background_sync(ctx);
  return reopened;
}

// The day page waits for the reopened day itself; nothing goes to the cloud.
Result<pos::DaySession> day_reopen(AppContext& ctx, std::int64_t day_session_id, std::string reason,
                                   std::optional<std::string> approver_pin) {
  TRY(check_text(TextField::label, reason));
  return pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin),
      [&](db::Db& db, const pos::PinCheck& pin) { return pos::day_reopen(db, day_session_id, reason, pin); });
}

}  // namespace

void register_session_reopen_commands(CommandTable& table) {
  table.bind("pos_reopen_session", reopen_session);
  table.bind("pos_day_reopen", day_reopen);
}

}  // namespace morvika::app
