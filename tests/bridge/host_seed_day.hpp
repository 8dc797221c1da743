// The host's seeds for the day page: closed days at chosen times, a paid counter sale, an open shift, and a
// day put back open as the day reopen leaves it. Test tooling only; each runs on the locked connection.
#pragma once

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::bridge {

// {"opened_at", "closed_at", "opening_float", "counted_cash"}: a day opened and closed by the store's own
// close (expected cash, Z snapshot, outbox row), then stamped with the chosen closing time.
Result<OJson> seed_closed_day(db::Db& db, const Json& body);

// A CreateOrderInput ("payment_method", "items", …): priced and saved as the counter sale command does it,
// in the open day, for the cashier logged in (if any). Answers the order's local id.
Result<OJson> seed_sale(db::Db& db, const Json& body);

// {"opened_at"?, "opening_float"?, "staff_id"?}: an open shift in the open day.
Result<OJson> seed_shift(db::Db& db, const Json& body);

// {"id"}: the closed day open again, its close time and Z snapshot cleared, nothing else touched.
Result<OJson> seed_reopen_day(db::Db& db, const Json& body);

}  // namespace morvika::bridge
