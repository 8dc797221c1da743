// The print log: every attempt to print a document, so that a ticket or receipt that silently failed is
// noticed (the interface's warning and daily failure counter), and the print agent's memory of the cloud
// jobs it has already printed, so that a job delivered twice is printed once. Local only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// How many printed agent jobs print_log_recent_jobs returns.
inline constexpr std::int64_t kPrintLogRecentJobs = 100;

// Records one attempt, stamped now and filed under the current business day. The print itself is not
// affected by a failure here; the caller gets the error.
Status print_log_insert(db::Db& db, std::string_view kind, std::optional<std::string_view> label, bool ok,
                        std::optional<std::string_view> error, std::optional<std::string_view> target);

// Whether cloud job `job_id` was printed successfully here. A database error answers false.
bool print_log_job_printed(db::Db& db, std::int64_t job_id);

// Ids of the newest successfully printed agent jobs, newest first; the agent seeds its ring of printed
// jobs with them at start. An unreadable log gives what could be read (logged when nothing could).
std::vector<std::int64_t> print_log_recent_jobs(db::Db& db);

}  // namespace morvika::pos
