// Rows of tables, checks, orders and their lines put in directly, with only the columns a settlement or
// amendment test is about, and the payment rows of a check read back as short comparable texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace morvika::testing {

struct TableRow {
  std::int64_t id = 1;
  std::string table_no = "5";
  double online_paid = 0;
  bool payment_lock = false;
  std::optional<std::string> payment_lock_since;
};
void insert_table(db::Db& db, const TableRow& t);

// A check on the table; `status` "open" unless said otherwise. Returns its id.
std::int64_t insert_check(db::Db& db, std::int64_t table_id, std::string_view table_no,
                          std::string_view status = "open");

struct ItemRow {
  std::string name = "Çay";
  std::int64_t qty = 1;
  double unit_price = 10;
  std::optional<std::int64_t> menu_item_id;
  std::int64_t business_id = 1;
  std::optional<double> vat_rate;
  std::string status = "pending";
};

struct CheckOrderRow {
  std::int64_t session_id = 0;  // 0: a counter sale
  std::optional<std::string> uid;
  std::string status = "sent";
  std::string source = "pos";
  std::string created_at = "2025-03-07T10:00:00+00:00";
  std::optional<std::string> payment_status;
  std::optional<std::string> day;
  std::optional<std::int64_t> queue_no;
  std::optional<std::string> paid_at;
  double discount_applied = 0;
  std::vector<ItemRow> items;
};
// The order with its lines; subtotal is the sum of the live lines' totals (qty × unit price) and total that
// less the discount. Returns the order's id.
std::int64_t insert_order_row(db::Db& db, const CheckOrderRow& o);
// The id of the order's n-th line (from 0, in insertion order).
std::int64_t order_item_id(db::Db& db, std::int64_t order_id, int n);

// "{method} {amount} tip{tip}" and " {provider}" when there is one, per payment row of the check in id order
// (numbers as fmt writes them).
std::vector<std::string> payment_rows(db::Db& db, std::int64_t check_id);

}  // namespace morvika::testing
