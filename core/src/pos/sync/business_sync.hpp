// The business list exchanged with the cloud. Several devices of one tenant may each number their own
// businesses; the device sends its list, takes over the cloud's businesses, and records the numbers the cloud
// refuses because another device already holds them (the conflict record of pos/business/conflicts.hpp,
// which locks the sales of those businesses). Run by the sync cycle after the push, and by the conflict
// resolution.
#pragma once

#include <string>
#include <vector>

#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/records/answers.hpp"
#include "util/http.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kBusinessesPushedSigKey = "businesses_pushed_sig";

// "{uid}:{id}:{name}:{short_code}:{color}:{1|0}" per business, in list order, joined with "|": it changes
// whenever the list the cloud must learn changes.
std::string business_list_signature(const std::vector<Business>& businesses);

// Whether an unchanged list is due to be sent again: at least 60 s since `businesses_pulled_at` (missing or
// unreadable counts as 0). When due, stores now (Unix seconds) there; a failed write is the error.
Result<bool> businesses_pull_due(db::Db& db);

// One exchange. Nothing happens without a cloud pairing, with an empty or unreadable local list, or while
// the list is unchanged and not due. A 404 (a cloud without the endpoint) changes nothing. After a 2xx answer
// the cloud's entries are applied, the refusals logged, the conflict record rewritten and the signature
// stored, in that order. Errors: transport, "isletme senkron hatasi: HTTP {status}", an answer that cannot
// be read (which keeps the conflict record and the signature: a broken answer must not unlock the sales of
// a business another device holds), and database errors on the throttle, the conflict names and the
// signature. Takes the lock for short spans only, never across the request.
Status sync_businesses(const db::SharedDb& shared, const config::Config& config);
Status sync_businesses(const db::SharedDb& shared, const config::Config& config, HttpClient& client);

}  // namespace morvika::pos
