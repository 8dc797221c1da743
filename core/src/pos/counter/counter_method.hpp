// How a counter order is paid once it is saved: the method the page chose afterwards (the method switch of the
// queue screen, the collection of a pay-later order), shared out over cash, card and meal card by the counter
// sale's own rules and written to the order as a counter sale of that method stores it.
//
// Everything runs on the caller's locked connection; the writers run inside the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Queues a row for the cloud about the order, inside the caller's transaction.
using OrderOutbox = std::function<Status(db::Db&, std::int64_t order_id)>;

// The method as the page chose it: "nakit", "kart", "meal_card" or "parcali" with its amounts (lira) and the
// meal card's provider.
struct CounterPaymentChoice {
  std::string method;
  std::optional<double> cash_amount;
  std::optional<double> card_amount;
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
};

// The payment columns of a counter order, as stored.
struct CounterPaymentColumns {
  std::string payment_method;
  double total = 0;
  double cash_amount = 0;
  double card_amount = 0;
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
  friend bool operator==(const CounterPaymentColumns&, const CounterPaymentColumns&) = default;
};

// What a counter sale of `method` charges for `total` (subtotal less discount): rounded to the `cash_rounding`
// step for "nakit" only, and only while a step above 0 is set.
double counter_total_for_method(db::Db& db, double total, std::string_view method);

// Refuses any method but the four with "gecersiz odeme yontemi: {}" (the text as given).
Status counter_choice_method_check(std::string_view method);

// The columns of `choice` over `total`, by the counter sale's rules: the split of payment_split_compute
// ("parcali" needs its amounts and they must add up), a split of one part stored as that part's method, the
// provider trimmed and required for a meal-card part ("yemek karti saglayicisi gerekli"). A provider is kept
// only beside a meal-card part: a card or cash payment carries none.
Result<CounterPaymentColumns> counter_payment_columns(const CounterPaymentChoice& choice, double total);

// The order's payment columns as stored now; "siparis bulunamadi: {}" without the order.
Result<CounterPaymentColumns> counter_payment_stored(db::Db& db, std::int64_t order_id);

// Writes the columns to the order, drops the lines' own methods (a split by line no longer holds) and raises
// the order's revision, inside the caller's transaction.
Status counter_payment_write(db::Db& db, std::int64_t order_id, const CounterPaymentColumns& columns);

// Whether two sets of columns are the same payment: the same method and provider, the same money to the kuruş.
bool counter_payment_same(const CounterPaymentColumns& a, const CounterPaymentColumns& b);

// A counter order booked anew under another payment: its columns as stored and as they are to be, with what
// the amendment event and the audit row name it by.
struct CounterRebooking {
  CounterPaymentColumns stored;
  CounterPaymentColumns next;
  double subtotal = 0;
  double discount_applied = 0;
  std::optional<std::string> reference;
};

// Writes the new columns (counter_payment_write), a "sale_amend" event when the payment moved (its total, or
// what of it was cash, card or meal card), and the "change_payment_method" audit row, inside the caller's
// transaction.
Status counter_payment_rebook(db::Db& db, std::int64_t order_id, const CounterRebooking& rebooking);

// Records the fiscal "sale" of a counter order as it is stored now, at `at`: when it is sold, or, for a
// pay-later order, when it is collected, with the method and amounts it was collected by.
Status counter_sale_fiscal_record(db::Db& db, std::int64_t order_id, std::string_view at);

// What a restatement of a counter sale was made by, as its "sale_amend" event names it.
inline constexpr std::string_view kAmendByEdit = "edit";
inline constexpr std::string_view kAmendByMethod = "payment_method";
inline constexpr std::string_view kAmendByCollection = "collection";

// The fiscal "sale_amend" event of a counter order whose content or payment was changed after the sale, as
// the order is stored now: its method, subtotal, discount, total and its cash, card and meal-card amounts,
// `change` (what changed it) and `previous` (the payment it had before), filed under every business the sale
// was and is filed under (fiscal_order_restate_record). Nothing for a pay-later order still to collect, whose
// sale is not recorded yet.
Status counter_sale_amend_record(db::Db& db, std::int64_t order_id, std::string_view change,
                                 const CounterPaymentColumns& previous);

// The fiscal "void_sale" event of a counter order being cancelled, recorded before its lines are voided, under
// every business its sale was filed under with the share each is undone by. Nothing when no sale of the order
// was recorded (a pay-later order never collected).
Status counter_sale_void_record(db::Db& db, std::int64_t order_id, std::optional<std::string_view> reason,
                                std::optional<std::int64_t> approver);

}  // namespace morvika::pos
