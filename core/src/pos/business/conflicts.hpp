// Business numbers in conflict with another device of the tenant. Each device numbers the businesses it
// creates itself; when the cloud finds that another device already holds a number, it refuses this
// device's business with the reason "device_local_id_taken", and the device then refuses every new order
// line of that business (its sales might never reach the cloud) until the cloud stops reporting it.
//
// The record lives in `meta` under `business_conflict_json`: written only by the business sync, through
// business_conflicts_record, and read by the order-item insert and the conflict commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kBusinessConflictKey = "business_conflict_json";
inline constexpr std::string_view kBusinessesPulledAtKey = "businesses_pulled_at";

// One local business number that the cloud refused.
struct BusinessConflict {
  std::int64_t device_local_id = 0;
  std::string name;         // the local business's name; "İşletme #{number}" when no business has it
  std::string detected_at;  // when this device first recorded the conflict
  std::string message;

  static constexpr std::string_view kRecordName = "BusinessConflict";
  template <class V>
  static void fields(V& v) {
    v.required("device_local_id", &BusinessConflict::device_local_id);
    v.required("name", &BusinessConflict::name);
    v.required("detected_at", &BusinessConflict::detected_at);
    v.required("message", &BusinessConflict::message);
  }
  friend bool operator==(const BusinessConflict&, const BusinessConflict&) = default;
};

// "başka bir cihaz aynı tenant'ta {number} numaralı işletmeyi zaten tutuyor".
std::string business_conflict_message(std::int64_t number);

// The current conflicts in stored order. Never fails: a missing, unreadable or damaged record (not a JSON
// array, an element missing a field or holding one of the wrong type) is the empty list, which locks
// nothing.
std::vector<BusinessConflict> business_conflicts_load(db::Db& db);

// Refuses a business whose number is in conflict with "POS_ERR:BUSINESS_CONFLICT:…", naming the first
// matching record's business, number and message.
Status ensure_business_not_conflicted(db::Db& db, std::int64_t business_id);

// The business sync's update of the record from the cloud's answer to a push. The numbers reported in the
// answer's "skipped" entries with the reason "device_local_id_taken" are the conflicts from now on: a number
// no longer reported is cleared, a number already recorded keeps its `detected_at` and message and only
// has its name refreshed, and a new number is appended with one "business_conflict_detected" audit row.
// The record is stored only when it changed ("[]" once empty); a failure to store it is logged and not
// returned. Fails, touching nothing, only when a business name cannot be read. Runs inside the caller's
// transaction when there is one.
Status business_conflicts_record(db::Db& db, const Json& answer);

}  // namespace morvika::pos
