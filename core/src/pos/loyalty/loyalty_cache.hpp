// What the device keeps of the loyalty cards while it is offline: the last card seen per phone (as typed,
// never normalised: two spellings are two rows), and stamps given offline, queued for the sync.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/loyalty/loyalty.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct CachedLoyaltyCard {
  LoyaltyCard card;
  std::string cached_at;
  friend bool operator==(const CachedLoyaltyCard&, const CachedLoyaltyCard&) = default;
};

// Stores the card for the phone with the current time, replacing an earlier one. The caller holds the lock.
Status loyalty_cache_upsert(db::Db& db, std::string_view phone, const LoyaltyCard& card);

// The card stored for exactly this phone; none when there is none, and also when it cannot be read, since
// the cache only ever stands in for an answer the cloud could not give. The caller holds the lock.
std::optional<CachedLoyaltyCard> loyalty_cache_get(db::Db& db, std::string_view phone);

// A stamp given while offline, as a "loyalty.stamp" outbox row keyed "loyalty:{client_stamp_id}": the
// payload is the body the cloud would have received, so one stamp is queued at most once and pushed as it
// was given. The caller holds the lock.
Status loyalty_stamp_enqueue(db::Db& db, std::string_view phone, bool force, std::string_view client_stamp_id,
                             std::int64_t stamped_at, const std::optional<std::string>& pos_staff_name);

}  // namespace morvika::pos
