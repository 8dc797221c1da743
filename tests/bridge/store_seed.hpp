// The store's seeds by name: one call puts a state into the store through the store's own functions (or,
// where the store has none yet, the rows its commands write). The test bridge serves them under
// /test-host/seed/<what>; the evening simulator calls them in-process. Test tooling only.
#pragma once

#include <string_view>

#include "app_context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::bridge {

// "config" writes the device's configuration (and hands it to the agent); every other seed runs on the
// locked store: settings, capabilities, tenant_timezone, cashiers, businesses, menu, menu_delta, low_stock,
// day, checks, tables, remote_orders, print_failures, outbox, business_conflict, closed_day, sale, shift,
// reopen_day, sales_day, qr_table, ar_accounts, login_since. Answers what the seed wrote.
Result<OJson> seed_store(app::AppContext& ctx, std::string_view what, const Json& body);

}  // namespace morvika::bridge
