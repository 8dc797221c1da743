// Orders with their lines and refunds of them, written directly with the columns the sales, refund and
// business-report rules read, so that a test states only the figures it is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace morvika::testing {

struct SaleLine {
  std::int64_t business_id = 1;
  double line_total = 0;
  std::int64_t qty = 1;
  std::optional<std::int64_t> menu_item_id;
  std::string status = "sent";
  std::int64_t cost_cents = 0;
  std::int64_t campaign_discount_cents = 0;
  std::optional<double> vat_rate;
  std::string name = "Ürün";
  std::optional<std::string> pay_method;
};

struct Sale {
  std::string created_at = "2025-03-10T09:00:00+00:00";
  std::vector<SaleLine> lines;
  std::optional<double> subtotal;  // none: the sum of the non-void lines
  double discount_applied = 0;
  std::optional<double> total;  // none: subtotal − discount
  std::string status = "sent";
  std::string source = "pos";
  std::int64_t session_local_id = 0;  // 0: a counter order
  std::optional<std::string> payment_status;
  std::optional<std::string> paid_at;
  std::optional<std::string> payment_method = "nakit";
  std::optional<double> cash_amount;
  std::optional<double> card_amount;
  std::optional<double> meal_card_amount;
  std::optional<std::string> uid;
  std::optional<std::string> create_idem_key;
  std::string local_order_ref = "S-1";
  std::optional<std::int64_t> staff_id;
};

// The order and its lines; returns the order's local id.
std::int64_t insert_sale(db::Db& db, const Sale& sale);

struct RefundRow {
  std::int64_t order_local_id = 0;
  std::int64_t amount_cents = 0;
  std::string method = "nakit";
  std::string scope = "full";
  std::string lines_json = "[]";
  std::string created_at = "2025-03-10T10:00:00+00:00";
};

// A stored refund row as the refund store writes it; returns its local id.
std::int64_t insert_refund_row(db::Db& db, const RefundRow& refund);

// A table check in the given state; returns its local id.
std::int64_t insert_check(db::Db& db, std::string_view status, double total = 0);

}  // namespace morvika::testing
