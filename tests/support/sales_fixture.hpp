// Rows of the tables the filtered sales report and box-menu usage read (orders with their lines, checks, table
// payments, menu items, categories, businesses), written directly with the columns that matter to a test and defaults
// for the rest: a counter order paid in cash at once, a line of business 1, a closed check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace morvika::testing::sales {

struct SaleLine {
  std::string name;
  std::int64_t qty = 1;
  double line_total = 0;
  std::optional<std::int64_t> menu_item_id;
  std::int64_t business_id = 1;
  std::optional<std::string> pay_method;
  std::string modifiers_json = "[]";
  std::string status = "pending";
  std::optional<double> vat_rate;
};

struct SaleOrder {
  std::optional<std::string> day = "2026-03-05";
  std::int64_t session_id = 0;  // 0: a counter order, which belongs to no check
  std::optional<std::int64_t> queue_no = 1;
  std::string created_at = "2026-03-05T09:00:00+00:00";
  std::optional<std::string> paid_at;
  std::string status = "sent";
  std::string source = "pos";
  std::optional<std::string> payment_status;
  std::optional<std::string> payment_method = "nakit";
  // The order total; the sum of the lines when not given.
  std::optional<double> total;
  std::optional<double> cash_amount;
  std::optional<double> card_amount;
  std::vector<SaleLine> lines;
};
// Returns the order's local id.
std::int64_t insert_sale(db::Db& db, const SaleOrder& o);

struct CheckRow {
  std::string table_no = "5";
  std::string status = "closed";
  std::optional<std::string> settled_day = "2026-03-05";
  std::string opened_at = "2026-03-05T09:00:00+00:00";
  std::optional<std::string> closed_at = "2026-03-05T10:00:00+00:00";
  double total = 0;
  std::int64_t guest_count = 0;
};
// Returns the check's local id.
std::int64_t insert_check(db::Db& db, const CheckRow& c);

struct PaymentRow {
  std::int64_t session_id = 0;
  std::string method = "nakit";
  double amount = 0;
  std::string created_at = "2026-03-05T10:00:00+00:00";
  std::string settled_day = "2026-03-05";
  double tip = 0;
  std::optional<std::string> provider;
};
void insert_session_payment(db::Db& db, const PaymentRow& p);

// A menu item with this id; returns the id.
std::int64_t insert_menu_item(db::Db& db, std::int64_t id, std::string_view name, std::optional<std::string> uid = {},
                              std::optional<std::int64_t> category_id = {}, std::int64_t business_id = 1,
                              bool box_menu = false, std::optional<std::string> companions_json = {});
void insert_category(db::Db& db, std::int64_t id, std::string_view name);
void insert_business(db::Db& db, std::int64_t id, std::string_view name, std::string_view short_code);

}  // namespace morvika::testing::sales
