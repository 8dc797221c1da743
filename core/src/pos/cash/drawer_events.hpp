// Drawer openings without a sale (table `drawer_events`): the cashier opens the drawer by hand with one of
// four reasons, the opening is counted against the open business day and audited, and the fifth opening of
// a day warns the owner through the cloud. Every function runs on the caller's connection and opens no
// transaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The reasons a drawer may be opened by hand, compared exactly once trimmed.
inline constexpr std::array<std::string_view, 4> kDrawerOpenReasons = {"bozuk_para", "para_ustu", "kontrol", "diger"};

// The opening of a day that sends the owner a no-sale warning; later ones send none.
inline constexpr std::int64_t kNoSaleAlertAt = 5;

// The manual openings of the open day, in total, per cashier and per reason.
struct NoSaleReport {
  std::int64_t total = 0;
  std::vector<LabelCount> by_staff;
  std::vector<LabelCount> by_reason;

  static constexpr std::string_view kRecordName = "NoSaleReport";
  template <class V>
  static void fields(V& v) {
    v.required("total", &NoSaleReport::total);
    v.required("by_staff", &NoSaleReport::by_staff);
    v.required("by_reason", &NoSaleReport::by_reason);
  }
  friend bool operator==(const NoSaleReport&, const NoSaleReport&) = default;
};

// Records a manual opening before the drawer is kicked and answers the row's id, so that a failed kick can
// take it back. Refuses, in order: a reason outside kDrawerOpenReasons ("gecersiz cekmece acma gerekcesi:
// '{}'"); while cashiers exist, nobody logged in (LOGIN_REQUIRED), then, unless a manager is logged in, a
// device without the void capability or a member whose `can_void` is off; no open day. The note is stored as given. A failing audit row or alert is logged and the opening stands.
Result<std::int64_t> drawer_open_manual_record(db::Db& db, std::string_view reason,
                                               const std::optional<std::string>& note);

// Takes back the row of an opening whose kick failed. The audit row and a queued alert stay.
Status drawer_event_delete(db::Db& db, std::int64_t local_id);

// The openings of a day. Per cashier, by count (then label): the cashier's trimmed name, "(isimsiz)" for
// openings without a cashier or a cashier without a name; a label that two cashiers share is followed by
// " #" and each one's id. Per reason, by count (then reason).
Result<NoSaleReport> no_sale_report(db::Db& db, std::int64_t day_session_id);

}  // namespace morvika::pos
