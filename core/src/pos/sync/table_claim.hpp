// The cloud's claim on a table: before this terminal opens a check on a table, it asks the cloud to give it
// the table, so that two terminals of one restaurant do not open the same table at once. The claim is
// advisory: when the cloud cannot be asked, the terminal goes on; only an explicit refusal stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "util/http.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The cloud's word on a claim: no refusal means the terminal may open the table.
struct TableClaim {
  std::optional<std::string> refusal;  // the text to show when another terminal holds the table
  bool allowed() const { return !refusal.has_value(); }
  friend bool operator==(const TableClaim&, const TableClaim&) = default;
};

inline constexpr std::chrono::milliseconds kTableClaimTimeout{3000};

// POST {api_base}/api/v1/pos/sessions/claim with the device token and {"table_id": id}. A device without a
// cloud pairing is allowed without a request. 409 refuses with the answer's text `message`, else "Bu masa
// başka bir terminalde açık."; 2xx and 404 allow; any other status is the error "masa kilidi
// sorgulanamadi: HTTP {status}", and a transport failure or time-out its own error. Callers treat an error
// as allowed. Never touches the database, so it is called without the database lock.
Result<TableClaim> claim_table_lock(const config::Config& config, std::int64_t table_id);
Result<TableClaim> claim_table_lock(const config::Config& config, std::int64_t table_id, HttpClient& client,
                                    std::chrono::milliseconds timeout = kTableClaimTimeout);

}  // namespace morvika::pos
