// The records of tips: the tips of a day range per closing staff member (the tip report, the tip pool and
// the end-of-day report share it) and one line of a tip pool's distribution. Amounts are lira rounded to
// kuruş.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/record.hpp"

namespace morvika::pos {

// The closed checks with a tip of one closer. Checks closed with no cashier form one entry without a
// staff id; an entry whose staff row is gone is named "Bilinmiyor".
struct TipEntry {
  std::optional<std::int64_t> staff_id;
  std::string staff_name;
  std::int64_t session_count = 0;
  double tip_total = 0;

  static constexpr std::string_view kRecordName = "TipEntry";
  template <class V>
  static void fields(V& v) {
    v.optional("staff_id", &TipEntry::staff_id);
    v.required("staff_name", &TipEntry::staff_name);
    v.required("session_count", &TipEntry::session_count);
    v.required("tip_total", &TipEntry::tip_total);
  }
  friend bool operator==(const TipEntry&, const TipEntry&) = default;
};

// One recipient's share of a tip pool; no staff id for the group of checks closed with no cashier.
struct TipShare {
  std::optional<std::int64_t> staff_id;
  std::string staff_name;
  double amount = 0;
  friend bool operator==(const TipShare&, const TipShare&) = default;
};

}  // namespace morvika::pos
