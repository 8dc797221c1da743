// The outbox push: one batch of the queued check, order, day, refund, loyalty-stamp and audit-alert changes
// per sync cycle, one POST per row and strictly in order, each answer recorded on its row. The cloud never
// sees an entity's changes out of order: once a row of an entity is held back or fails, the entity's later
// rows wait for the next cycle, and a row that needs the cloud's id of its check or order is never sent
// before that id is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "util/http.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Rows per batch, oldest first with "day.open" rows after all others.
inline constexpr std::int64_t kPushBatchLimit = 50;
// Unanswered requests in a row after which the batch stops.
inline constexpr int kPushTransportFailureLimit = 3;

struct PushedRow {
  std::int64_t id = 0;
  std::string entity_type;
  std::int64_t entity_local_id = 0;
  std::string operation;
  std::string payload_json;
};

// The row under the cursor of the batch selection (columns id, entity_type, entity_local_id, operation,
// payload_json).
PushedRow push_row_read(const db::Statement& st);

// Which cloud id the address of an operation carries.
enum class PushIdNeed { none, session, order };

struct PushEndpoint {
  std::string_view operation;
  std::string_view path_before_id;  // the whole path when no id is needed
  std::string_view path_after_id;
  PushIdNeed needs = PushIdNeed::none;
};

// The endpoint of one of the eighteen pushed operations (matched exactly); none for any other.
std::optional<PushEndpoint> push_endpoint(std::string_view operation);
// The path of the endpoint with the cloud id written as a decimal integer where it needs one.
std::string push_path(const PushEndpoint& endpoint, std::int64_t server_id);

// One push. Without a cloud configuration it only records the device as offline; the device is recorded
// online only once the cloud answered one of the batch's rows. Success carries the
// message of the first failure that does not count an attempt (a server error, a cloud not yet current);
// an error ends the push early: a database error, a refused token ("senkron yetki hatasi (401)"), or any
// unanswered request in the batch ("senkron baglanti hatasi: …"). A 2xx or 409 whose body is not JSON (a
// captive portal's page, a body cut off) counts as unanswered: its row stays unsent with its attempts.
Result<std::optional<std::string>> outbox_push(const db::SharedDb& shared, const config::Config& config);
Result<std::optional<std::string>> outbox_push(const db::SharedDb& shared, const config::Config& config,
                                               HttpClient& client);

}  // namespace morvika::pos
