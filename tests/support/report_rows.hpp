// Rows of the tables the reports and the fiscal ledger read (orders with their lines, checks with their
// payments, refunds, stock movements), written directly with only the columns that matter to a test. Each
// builder returns the new row's id; a failed insert throws, so a broken fixture cannot pass unnoticed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"

namespace morvika::testing {

struct ReportOrder {
  std::int64_t session = 0;  // 0: a counter order
  std::optional<std::int64_t> queue_no = 1;
  std::optional<std::string> day = "2025-03-07";
  std::string created_at = "2025-03-07T10:00:00+00:00";
  std::optional<std::string> paid_at;
  std::string status = "sent";
  std::string source = "pos";
  std::optional<std::string> payment_status;
  std::optional<std::string> payment_method = "nakit";
  double total = 0;
  double discount_applied = 0;
  std::optional<double> cash_amount;
  std::optional<double> card_amount;
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
  std::optional<double> subtotal;  // none: the total with the discount added back (no cash rounding)
};
std::int64_t add_order(db::Db& db, const ReportOrder& o);

struct ReportItem {
  std::string name = "Çay";
  std::int64_t qty = 1;
  double unit_price = 0;  // 0: line_total / qty
  double line_total = 0;
  std::optional<double> vat_rate;
  std::int64_t campaign_cents = 0;
  std::string status = "pending";
  std::int64_t business_id = 1;
};
std::int64_t add_item(db::Db& db, std::int64_t order_id, const ReportItem& item);

struct ReportCheck {
  std::string table_no = "5";
  std::string status = "closed";
  std::optional<std::string> settled_day = "2025-03-07";
  std::string opened_at = "2025-03-07T09:00:00+00:00";
  std::optional<std::string> closed_at = "2025-03-07T10:00:00+00:00";
  std::int64_t guest_count = 2;
  double total = 0;
  double service_charge = 0;
  double tip = 0;
  std::optional<std::int64_t> closed_by;
  std::optional<std::string> fiscal_receipt_no;
  std::optional<std::string> write_off_reason;
  double cash_rounding_diff = 0;
  std::optional<double> subtotal;  // none: the total less the service charge
};
std::int64_t add_check(db::Db& db, const ReportCheck& c);

struct ReportPayment {
  std::int64_t session = 0;
  std::string method = "nakit";
  double amount = 0;
  double tip = 0;
  std::string settled_day = "2025-03-07";
  std::string created_at = "2025-03-07T10:00:00+00:00";
  std::optional<std::string> provider;
  bool needs_verify = false;
};
std::int64_t add_payment(db::Db& db, const ReportPayment& p);

// A business with the given short code (inactive when `active` is false).
void add_business(db::Db& db, std::int64_t id, std::string_view short_code, bool active = true);

}  // namespace morvika::testing
