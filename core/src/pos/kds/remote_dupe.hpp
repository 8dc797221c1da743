// Whether an item already reached a table through another channel (QR ordering, a waiter's device, another
// terminal) within a short window, so the floor is warned before entering it twice. Reads only the remote
// orders the sync has pulled into `remote_orders`, so it works offline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The window when the interface names none: three minutes.
inline constexpr std::int64_t kRemoteDupeDefaultSecs = 180;

// The remote order that holds the item, and the item as stored.
struct RemoteItemDupe {
  std::int64_t order_no = 0;
  std::string source;  // the remote order's channel: "qr", "garson", "pos", ...
  std::int64_t qty = 0;
  std::string name;  // the item's name as stored

  static constexpr std::string_view kRecordName = "RemoteItemDupe";
  template <class V>
  static void fields(V& v) {
    v.required("order_no", &RemoteItemDupe::order_no);
    v.required("source", &RemoteItemDupe::source);
    v.required("qty", &RemoteItemDupe::qty);
    v.required("name", &RemoteItemDupe::name);
  }
  friend bool operator==(const RemoteItemDupe&, const RemoteItemDupe&) = default;
};

// The item name as the check compares it: trimmed of white space and lower-cased by the Unicode default
// mapping (no Turkish rule: "I" becomes "i", "ı" stays).
std::string remote_dupe_needle(std::string_view item_name);

// The first item named `needle` (remote_dupe_needle form; not empty) in the table's open remote orders, in
// ascending cloud id and each order's stored item order, among the orders not older than `within_secs`
// (taken as given, unbounded). An order whose `created_at` is missing or unreadable, or lies in the future,
// is always searched; an age is whole seconds truncated toward zero. Fails only when the read fails.
Result<std::optional<RemoteItemDupe>> remote_item_dupe_find(db::Db& db, std::int64_t table_id, std::string_view needle,
                                                            std::int64_t within_secs);

}  // namespace morvika::pos
