// Expenses go to the cloud in an exchange of their own rather than through the outbox: each cycle sends the
// rows that are new or changed since the last accepted exchange, a hundred at most, with the rows the cloud
// refused earlier and that are due for another try. Deletions travel as rows with `deleted_at` set.
//
// Two cursors in `meta` say what the cloud has: `expenses_pushed_id` (the highest `local_id` sent) and
// `expenses_last_pushed_at` (the latest change time sent). Rows go out in the order of their change time,
// then of `local_id`, so that the change cursor never passes over a row that qualifies but did not fit in
// a full batch (an edited old row, for one): it moves only as far as the batch reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "db/shared_db.hpp"
#include "util/http.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Rows sent per exchange, besides the retried ones.
inline constexpr std::int64_t kExpenseBatchLimit = 100;
// A refused row is offered again this long after the refusal (earlier when it changes).
inline constexpr std::chrono::hours kExpenseRetryAfter{24};

// A row the cloud refused, kept in `expenses_skipped_uids`.
struct SkippedExpenseEntry {
  std::string uid;
  std::optional<std::string> last_attempt_at;

  static constexpr std::string_view kRecordName = "SkippedExpenseEntry";
  template <class V>
  static void fields(V& v) {
    v.required("uid", &SkippedExpenseEntry::uid);
    v.optional("last_attempt_at", &SkippedExpenseEntry::last_attempt_at);
  }
  friend bool operator==(const SkippedExpenseEntry&, const SkippedExpenseEntry&) = default;
};

// The stored list; a missing or unreadable text is the empty list.
std::vector<SkippedExpenseEntry> skipped_expenses_parse(std::string_view text);

// One exchange. Nothing happens without a cloud pairing or without rows to send. Errors: transport,
// "gider senkronu HTTP {status} {reason phrase}" and a 2xx whose body is not JSON (kCloudAnswerUnreadable: a
// captive portal's page, a body cut off), after which nothing is stored and the same rows go next cycle; a
// database error while selecting; a failed write of the cursors or the refused list after an accepted
// exchange.
Status sync_expenses(const db::SharedDb& shared, const config::Config& config);
Status sync_expenses(const db::SharedDb& shared, const config::Config& config, HttpClient& client);

}  // namespace morvika::pos
