#include <algorithm>

#include "commands/common.hpp"
#include "commands/sessions.hpp"
#include "pos/sessions/bundles.hpp"
#include "pos/sessions/session_details.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/store/known_rows.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

Result<pos::Session> set_session_note(AppContext& ctx, std::int64_t session_id, std::optional<std::string> note,
                                      std::optional<std::string> remind_at) {
  // Blank is no note: the page clears a note by sending spaces or nothing.
  auto stored_note = trimmed_nonblank(note);
  auto stored_remind_at = trimmed_nonblank(remind_at);
  TRY(check_optional_text(TextField::note, stored_note));
  if (stored_remind_at) TRY(check_time_text(*stored_remind_at));
  auto db = app_db(ctx).lock();
  TRY(pos::session_note_set(*db, session_id, stored_note, stored_remind_at));
  return pos::session_get(*db, session_id);
}

Result<pos::Session> update_session_guests(AppContext& ctx, std::int64_t session_id, std::int64_t guest_count) {
  std::int64_t stored = std::clamp<std::int64_t>(guest_count, 0, kGuestCountLimit);
  auto db = app_db(ctx).lock();
  TRY(pos::session_guests_update(*db, session_id, stored));
  return pos::session_get(*db, session_id);
}

Result<pos::Session> assign_session_waiter(AppContext& ctx, std::int64_t session_id,
                                           std::optional<std::int64_t> staff_id) {
  auto db = app_db(ctx).lock();
  // The waiter is one of the device's staff (none clears the assignment); a check that is not open is
  // refused first, and a refused waiter is never stored.
  auto tx = TRY(db->begin());
  TRY(pos::session_waiter_assign(*db, session_id, staff_id));
  if (staff_id) TRY(pos::ensure_row_exists(*db, pos::RowKind::staff, *staff_id));
  TRY(tx.commit());
  return pos::session_get(*db, session_id);
}

Result<std::vector<pos::BundleConsumptionRow>> bundle_consumption(AppContext& ctx, std::int64_t session_id) {
  auto db = app_db(ctx).lock();
  return pos::session_bundle_consumption(*db, session_id);
}

}  // namespace

void register_session_detail_commands(CommandTable& table) {
  table.bind("pos_set_session_note", set_session_note);
  table.bind("pos_update_session_guests", update_session_guests);
  table.bind("pos_assign_session_waiter", assign_session_waiter);
  table.bind("pos_bundle_consumption", bundle_consumption);
}

}  // namespace morvika::app
