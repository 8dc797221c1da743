/*
 * Checks the per-product sales report against orders written into a test store. A test builds
 * lines with line, stores them as one order through sale, and reads the report back through rows,
 * which flattens it into text so that values and row order are compared together. Amounts go in as
 * whole currency units and come out as cents.
 */
#include "pos/business/product_sales.hpp"

#include <gtest/gtest.h>

#include "support/report_rows.hpp"
#include "support/sale_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

using testing::Sale;
using testing::SaleLine;

constexpr const char* kFrom = "2025-03-10T00:00:00+00:00";

SaleLine line(std::string name, double total, std::int64_t qty, std::int64_t cost = 0,
              std::optional<std::int64_t> item = 7, std::int64_t business = 1) {
  SaleLine l;
  l.name = std::move(name);
  l.line_total = total;
  l.qty = qty;
  l.cost_cents = cost;
  l.menu_item_id = item;
  l.business_id = business;
  return l;
}

class ProductSales : public ::testing::Test {
 protected:
  void sale(std::vector<SaleLine> lines, std::string source = "pos", std::string status = "sent",
            std::string created_at = "2025-03-10T09:00:00+00:00") {
    Sale s;
    s.lines = std::move(lines);
    s.source = std::move(source);
    s.status = std::move(status);
    s.created_at = std::move(created_at);
    testing::insert_sale(*store.lock(), s);
  }
  // The rows as compact text: name, business code, qty, revenue, cost, profit, unknown, min, max.
  std::string rows(std::optional<std::string> to = std::nullopt, std::optional<std::int64_t> business = std::nullopt) {
    auto db = store.lock();
    auto r = business_product_sales(*db, kFrom, to, business);
    // A failed query becomes text as well, so the mismatch shows the error chain.
    if (!r) return "err " + r.error().chain();
    std::string out;
    for (const auto& p : *r) {
      out += fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}; ", p.menu_item_id ? std::to_string(*p.menu_item_id) : "-",
                         p.name, p.business_code, p.qty, p.revenue_cents, p.cost_cents, p.profit_cents, p.cost_unknown,
                         p.unit_min_cents, p.unit_max_cents);
    }
    return out;
  }
  testing::TestStore store;
};

// The three Adana lines of business A form one row: 60 for 2 and 25 for 1 give unit prices 3000
// and 2500, while the line with quantity 0 adds 1000 to the revenue but no unit price. Business 9
// has no record, so its code is shown as ?.
TEST_F(ProductSales, GroupsByItemNameAndBusinessWithUnitPricesPerLine) {
  testing::add_business(*store.lock(), 2, "B");
  sale({line("Adana", 60, 2, 2000), line("Adana", 25, 1, 1000), line("Adana", 10, 0, 0)});
  sale({line("Adana Dürüm", 41, 1, 1500), line("Adana", 30, 1, 500, 7, 2), line("Su", 5, 1, 0, std::nullopt),
        line("Su", 7, 1, 0, std::nullopt, 9)});
  EXPECT_EQ(rows(),
            "7|Adana|A|3|9500|3000|6500|false|2500|3000; 7|Adana Dürüm|A|1|4100|1500|2600|false|4100|4100; "
            "7|Adana|B|1|3000|500|2500|false|3000|3000; -|Su|?|1|700|0|700|true|700|700; "
            "-|Su|A|1|500|0|500|true|500|500; ");
  EXPECT_EQ(rows(std::nullopt, 2), "7|Adana|B|1|3000|500|2500|false|3000|3000; ");
}

// A cost total of 0 counts as unknown, and such rows follow the known ones whatever their profit:
// Pahali with 10000 stands below Zarar with -1000.
TEST_F(ProductSales, KnownCostsComeFirstByProfitAndLossesLast) {
  sale({line("Pahali", 100, 1, 0, 1), line("Zarar", 10, 1, 2000, 2), line("Kar", 50, 1, 1000, 3),
        line("Sifir", 0, 0, 0, 4)});
  EXPECT_EQ(rows(),
            "3|Kar|A|1|5000|1000|4000|false|5000|5000; 2|Zarar|A|1|1000|2000|-1000|false|1000|1000; "
            "1|Pahali|A|1|10000|0|10000|true|10000|10000; 4|Sifir|A|0|0|0|0|true|0|0; ");
}

// The end of the window is inclusive: an order at 12:00:00 counts, one a second later does not.
TEST_F(ProductSales, OnlySalesOfTheWindowCount) {
  sale({line("Void satir", 10, 1)}, "pos", "void");
  sale({line("Personel", 10, 1)}, "personel");
  sale({line("Ikram", 10, 1)}, "bedelsiz");
  sale({line("Once", 10, 1)}, "pos", "sent", "2025-03-09T23:59:59+00:00");
  sale({line("Sonra", 10, 1)}, "pos", "sent", "2025-03-10T12:00:01+00:00");
  SaleLine voided = line("Iptal kalem", 10, 1);
  voided.status = "void";
  // The order itself is valid, so only its voided line drops out and the quantity stays 1.
  sale({voided, line("Sinirda", 10, 1)}, "pos", "sent", "2025-03-10T12:00:00+00:00");
  EXPECT_EQ(rows("2025-03-10T12:00:00+00:00"), "7|Sinirda|A|1|1000|0|1000|true|1000|1000; ");
  EXPECT_EQ(rows(std::nullopt, 3), "");
}

}  // namespace
}  // namespace morvika::pos
