// Food that leaves the kitchen without being sold: staff meals ("personel", eaten by a member of staff, the
// beneficiary) and complimentary orders ("bedelsiz", given to a guest for a stated reason). Each is an order
// of its own outside any check and outside the counter queue that takes its recipe stock like a sale and
// counts against the cashier's complimentary limit, but records no payment, fiscal event or queue number:
// it is not revenue. It can be voided on its own business day, and is reported apart.
//
// Everything runs on the caller's locked connection. The create and the void open their own transactions
// and must be called outside one; the reads open none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

enum class ConsumptionKind { personnel, complimentary };

inline constexpr std::string_view kSourcePersonnel = "personel";
inline constexpr std::string_view kSourceComplimentary = "bedelsiz";

// The order source of the kind.
std::string_view consumption_source(ConsumptionKind kind);

// Records a staff meal or a complimentary order and answers the saved order. In order: the device's
// discount/comp capability, a non-empty line list; an order already saved under the request's
// `client_request_id` is answered as it is (its creation queued again under its stored key, which the
// outbox ignores when the row is there), so a retry after a lost answer neither records the food nor takes
// its stock twice; the lines, their availability, the staff meal's
// beneficiary ("kasiyer bulunamadı: {}" when it names no staff member), an open day, a
// logged-in cashier; for a complimentary order, a reason code; the cashier's complimentary limit (a
// manager's PIN may approve more). The order number is then taken (a failure after it leaves a gap), and
// one transaction stores the order, its lines, its stock, the complimentary alert and the cloud's
// "order.personnel.create" / "order.bedelsiz.create" row under the order's one creation key: a failure
// anywhere in it leaves no order behind, so a retry creates it once.
Result<Order> consumption_create(db::Db& db, ConsumptionKind kind, const CreatePersonnelInput& input,
                                 const PinCheck& approver_pin);

// Voids a staff meal or complimentary order of the current business day and gives back the stock it took;
// needs the void capability and the cashier's void right and a logged-in cashier. The order and all its
// lines become 'void' in one transaction; no outbox row: the sync's self-heal tells the cloud. Another
// source, another day, a void order or an unknown id all give the twin's not-found text.
Result<Order> consumption_void(db::Db& db, ConsumptionKind kind, std::int64_t order_id);

// One beneficiary's staff meals over a range of days (written with its keys in sorted order).
struct StaffMealTotal {
  std::int64_t count = 0;           // distinct orders
  std::optional<std::string> name;  // none without a beneficiary or a staff row for it
  std::int64_t staff_id = 0;        // 0 for meals without a beneficiary
  double total = 0;                 // lira

  static constexpr std::string_view kRecordName = "StaffMealTotal";
  template <class V>
  static void fields(V& v) {
    v.required("count", &StaffMealTotal::count);
    v.optional("name", &StaffMealTotal::name);
    v.required("staffId", &StaffMealTotal::staff_id);
    v.required("total", &StaffMealTotal::total);
  }
  friend bool operator==(const StaffMealTotal&, const StaffMealTotal&) = default;
};

// The live staff meals whose day lies from `from_day` to `to_day` (both included, compared as text), per
// beneficiary, the largest total first.
Result<std::vector<StaffMealTotal>> staff_meal_totals(db::Db& db, std::string_view from_day, std::string_view to_day);

// The live orders of `source` ("personel" or "bedelsiz", exactly; "gecersiz kaynak: {}" otherwise) on the
// day, newest first, each with all its lines.
Result<std::vector<Order>> consumption_orders_for_day(db::Db& db, std::string_view day, std::string_view source);

}  // namespace morvika::pos
