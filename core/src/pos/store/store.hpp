// Opening the store: the one SQLite connection of the process, ready for every other part.
#pragma once

#include <filesystem>

#include "db/shared_db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Opens (or creates) the database at `path` with the store's pragmas, creates the schema and migrates it to
// the current version (a new file gets the current schema at once), makes sure the device id and prefix
// exist, purges the demo menu once, logs out a cashier left logged in when cashiers exist, and loads the
// tenant's time zone. Called once at start-up,
// before anything else uses the database; any error is fatal to the start.
Result<db::SharedDb> store_open(const std::filesystem::path& path);

}  // namespace morvika::pos
