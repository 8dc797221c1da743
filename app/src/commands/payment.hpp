// Helpers of the table-service commands that take payments on a check and settle it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::app {

// The "session.close" payload of a check with the business day it was settled in and its close time set
// from the check's row ("settled_day", "closed_at"; null when the row has none), replacing any value the
// payload held. A payload that is JSON but not an object comes back unchanged; objects are written with
// sorted keys. Fails for text that is not JSON, and with "adisyon bulunamadi: {id}" without the check.
// The caller holds the lock.
Result<std::string> close_payload_add_settled_day(db::Db& db, std::int64_t check_id, std::string_view payload);

}  // namespace morvika::app
