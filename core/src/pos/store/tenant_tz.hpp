// The tenant's time zone, one per process, and the business dates computed in it. Until a valid zone is
// stored every business date is computed in Europe/Istanbul. The zone comes from `meta` tenant_timezone
// at start-up and from the cloud's capabilities answer during sync; nothing clears it while the process
// runs.
#pragma once

#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/clock.hpp"
#include "util/tz.hpp"

namespace morvika::pos {

// Trims `name` and stores it when it is exactly a zone name of the IANA database (link names such as
// Turkey count); anything else is ignored without a word.
void tenant_tz_set(std::string_view name);
// The stored zone, or Europe/Istanbul.
TimeZone tenant_tz_get();
// Sets the zone from `meta` tenant_timezone when that key is present.
void tenant_tz_load(db::Db& db);

// The calendar date "%Y-%m-%d" of the instant in the zone, daylight-saving rules included.
std::string business_date_in_tz(SysTime t, const TimeZone& zone);
// Today's date in the tenant's zone.
std::string business_date_today();
// "%d.%m.%Y %H:%M" of the instant on the tenant's wall clock: every time the system shows or prints is
// read there, never on the computer's own zone, so a till left on UTC prints what one set to the tenant's
// zone prints.
std::string tenant_datetime_text(SysTime t);

// Empties the slot again, as at process start. For tests.
void tenant_tz_clear_for_testing();

}  // namespace morvika::pos
