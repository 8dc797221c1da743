// What the three delta syncs (menu, stock, customer accounts) share: one request carries the device's unsent
// edits and its position in the cloud's change stream, one answer brings the verdicts on those edits and
// every change since that position. All three read the position, pair each sent row with the uid its payload
// names, send the request and read the answer through the functions below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/store/outbox.hpp"
#include "pos/sync/outbox_marks.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The rows sent in one request, by the uid their payload names. A payload without a non-empty text "uid" is
// sent but never matched to a verdict.
using OutboxRowsByUid = std::unordered_map<std::string, std::vector<OutboxRowKey>>;

OutboxRowsByUid outbox_rows_by_uid(const std::vector<OutboxBatchEntry>& rows);

// The rows' payloads as a JSON array, in row order.
Json outbox_payloads(const std::vector<OutboxBatchEntry>& rows);

// A stored stream position: an optional sign and decimal digits within 64 bits; anything else, and a
// missing key, is 0.
std::int64_t delta_cursor_get(db::Db& db, std::string_view key);

// Stores the answer's `next_cursor` under `key` when it reads as an integer; otherwise leaves the key alone.
Status delta_cursor_advance(db::Db& db, std::string_view key, const Json& answer);

// POSTs `body` to `path`. None when the cloud answers 404 (it does not serve this sync: nothing to apply);
// "{label} hatasi: HTTP {status}" for any other answer outside 2xx; otherwise the answer: the body's `data`
// member when it has one, else the whole body. A failed exchange or a body that is not JSON is an error
// carrying the whole reason.
Result<std::optional<Json>> delta_exchange(HttpClient& client, const config::Config& config, std::string_view path,
                                           const OJson& body, std::string_view label);

// A sync that sends one batch of one outbox operation with its stream position.
struct DeltaRoute {
  std::string_view operation;   // the outbox rows sent, "menu.upsert"
  std::string_view cursor_key;  // the `meta` key of the position
  std::string_view path;        // under the cloud's base address
  std::string_view label;       // of the status error, "menu sync"
};
using DeltaApply = std::function<Status(const Json& answer, const OutboxRowsByUid& sent)>;

// Reads the position and the batch under the lock, sends `{"changes": [...], "since": n}` without it, and hands
// the answer with the rows sent to `apply`. Nothing when the device is not connected to the cloud or the
// cloud answers 404.
Status delta_sync_once(const db::SharedDb& shared, const config::Config& config, HttpClient& client,
                       const DeltaRoute& route, const DeltaApply& apply);

// The member `name` of `object` when it is an array, else an empty array.
const Json& delta_array(const Json& object, std::string_view name);

// One pulled change: `uid` and `kind` (empty unless texts), `rev` (1 unless an integer), `deleted` (false
// unless given) and `data` (an empty object when missing).
struct DeltaEntry {
  std::string uid;
  std::string kind;
  std::int64_t rev = 1;
  bool deleted = false;
  Json data;
};
DeltaEntry delta_entry_read(const Json& entry);

// How a refusal is booked on the sent rows.
enum class RefusalRule {
  permission,             // every refusal leaves the rows unsent with the permission note
  conflict_is_delivered,  // ... except the reason "conflict", which the cloud has resolved on its side
};

// Marks the sent rows of the verdict's uid: delivered when accepted (the default), else per `rule`. A verdict
// without a uid, or for a uid not sent, changes nothing.
Status delta_verdict_apply(db::Db& db, const OutboxRowsByUid& sent, const Json& verdict, RefusalRule rule);

// The sent rows of `uid`; none when the uid was not sent.
const std::vector<OutboxRowKey>* delta_sent_rows(const OutboxRowsByUid& sent, std::string_view uid);

}  // namespace morvika::pos
