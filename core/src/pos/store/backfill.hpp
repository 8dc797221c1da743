// The outbox self-heal: state changes of the last seven days that the local tables show but that were
// never queued (a crash between the commit and the outbox write, an outbox write that failed) are queued
// now, under a key derived from the change itself, and acknowledged so that no later run queues them again.
#pragma once

#include <cstdint>
#include <string>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The current time minus seven days, in the store's timestamp form.
std::string backfill_window_start();

// Runs the seven passes (voided orders, orders marked paid, written-off checks, merged checks, amended
// orders, transferred checks, reopened checks) and returns how many rows it queued, counting rows whose
// key already existed. The caller holds the SharedDb lock. A failed selection ends the run with its error;
// rows queued by the earlier passes stay. A failed outbox write skips that row until the next run.
Result<std::uint64_t> backfill_missing_state_outbox(db::Db& db);

}  // namespace morvika::pos
