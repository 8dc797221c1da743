/*
 * Turns order lines into JSON text through the record's own JSON mapping.
 */
#include "pos/sync/remote_order_items.hpp"

namespace morvika::pos {

std::string write_remote_order_items(const std::vector<RemoteOrderItem>& items) {
  return to_text(JsonValue<std::vector<RemoteOrderItem>>::write(items));
}

}  // namespace morvika::pos
