/*
 * Judges moves between kitchen order states and keeps one process-wide map from order id to state
 * behind a mutex. The rule never reads the map: a caller looks the state up, tests the move, and
 * remembers the new state once the change is accepted.
 */
#include "pos/kds/kds_state.hpp"

#include <map>
#include <mutex>

namespace morvika::pos {
namespace {

struct KdsStateMap {
  std::mutex mutex;
  std::map<std::int64_t, std::string> states;
};

KdsStateMap& kds_state_map() {
  static KdsStateMap map;
  return map;
}

}  // namespace

bool kds_transition_allowed(std::string_view from, std::string_view to) {
  if (from == kKdsConfirmed) return to == kKdsPrepping || to == kKdsReady;
  if (from == kKdsPrepping) return to == kKdsReady || to == kKdsConfirmed;
  if (from == kKdsReady) return to == kKdsConfirmed;
  return false;
}

std::optional<std::string> kds_state_lookup(std::int64_t order_server_id) {
  KdsStateMap& map = kds_state_map();
  std::lock_guard lock(map.mutex);
  auto it = map.states.find(order_server_id);
  if (it == map.states.end()) return std::nullopt;
  // The text is copied while the lock is still held, so a later overwrite or clear cannot touch
  // the caller's value.
  return it->second;
}

void kds_state_remember(std::int64_t order_server_id, std::string_view state) {
  KdsStateMap& map = kds_state_map();
  std::lock_guard lock(map.mutex);
  // An earlier state for the same order is replaced, and the text is not checked here.
  map.states.insert_or_assign(order_server_id, std::string(state));
}

void kds_state_reset_for_testing() {
  KdsStateMap& map = kds_state_map();
  std::lock_guard lock(map.mutex);
  map.states.clear();
}

}  // namespace morvika::pos
