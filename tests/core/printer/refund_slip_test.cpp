/*
 * Checks the payload built for a refund slip without rendering or printing it. Tables of cases
 * vary the refund input to see which lines and which note come out, and a last test follows the
 * order, shop header, time and amount into their fields. The item lines are first reduced to name,
 * quantity and total so that whole lists can be compared.
 */
#include "printer/refund_slip.hpp"

#include <gtest/gtest.h>

namespace morvika::printer {
namespace {

using pos::RefundInput;
using pos::RefundLineInput;

struct Line {
  std::string name;
  std::int64_t qty;
  double total;
  friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> lines_of(const Payload& p) {
  std::vector<Line> out;
  // A missing total becomes -1, which keeps it apart from a real total of 0.
  for (const PayloadItem& item : p.items) out.push_back({item.name, item.qty, item.line_total.value_or(-1)});
  return out;
}

RefundInput partial(std::vector<RefundLineInput> lines) {
  return RefundInput{.order_local_id = 4, .method = "kart", .reason = "eksik", .lines = std::move(lines)};
}

TEST(RefundSlip, ListsTheRefundedLinesOfAPartialRefundOnly) {
  // Lines with a quantity are kept even at amount 0. Those without one are summed into a single
  // "Diğer" line at the end: 10.1 + 4.9 gives 15, placed after "Çay". A sum of 0 adds no line, and
  // a full refund lists none even when lines are given.
  struct Case {
    const char* what;
    RefundInput input;
    std::vector<Line> expected;
  } cases[] = {
      {"full", RefundInput{.method = "nakit", .reason = "x", .full = true, .lines = {{"Çay", 2, 10}}}, {}},
      {"by quantity", partial({{"Adana", 2, 300}, {"Ayran", 1, 40}}), {{"Adana", 2, 300}, {"Ayran", 1, 40}}},
      {"amount only", partial({{"Adana", 0, 15}}), {{"Diğer", 1, 15}}},
      {"amounts only summed after the lines",
       partial({{"Adana", 0, 10.1}, {"Çay", 1, 0}, {"Ayran", 0, 4.9}}),
       {{"Çay", 1, 0}, {"Diğer", 1, 15}}},
      {"zero amounts without a quantity", partial({{"Adana", 0, 0}}), {}},
  };
  for (const auto& c : cases) {
    Payload p = build_refund_slip(c.input, 55, std::nullopt, {}, "07.03.2025 14:05");
    EXPECT_EQ(lines_of(p), c.expected) << c.what;
    for (const PayloadItem& item : p.items) {
      EXPECT_EQ(item.service_type, "dinein");
      EXPECT_FALSE(item.unit_price) << c.what;
    }
  }
}

TEST(RefundSlip, NotesTheReasonAsTypedAndAnExactDisposition) {
  // The reason keeps its blanks, so "  geç " follows "Neden: " unchanged, but a reason of blanks
  // alone is left out. The disposition must match exactly: "Restock" and " waste" add no sentence.
  struct Case {
    std::optional<std::string> reason;
    std::optional<std::string> disposition;
    std::optional<std::string> expected;
  } cases[] = {
      {"  geç ", std::nullopt, "Neden:   geç "},
      {"soğuk", "restock", "Neden: soğuk\nUrun stoga geri eklendi."},
      {"soğuk", "waste", "Neden: soğuk\nUrun zayi (fire) olarak defterlendi."},
      {"soğuk", "Restock", "Neden: soğuk"},
      {"soğuk", " waste", "Neden: soğuk"},
      {" ", "waste", "Urun zayi (fire) olarak defterlendi."},
      {std::nullopt, "kayip", std::nullopt},
  };
  for (const auto& c : cases) {
    RefundInput input{.method = "nakit", .reason = c.reason, .full = true, .stock_disposition = c.disposition};
    EXPECT_EQ(build_refund_slip(input, 10, std::nullopt, {}, "").note, c.expected) << c.reason.value_or("-");
  }
}

TEST(RefundSlip, HeadsWithTheOrderAndTotalsTheAmount) {
  pos::Order order;
  order.local_order_ref = "POS-0012";
  RefundInput input{.method = "meal_card", .reason = "x", .full = true};
  Payload p = build_refund_slip(input, 42.5, order, {"Lezzet Durağı", "Kadıköy"}, "07.03.2025 14:05");
  EXPECT_EQ(p.kind, "refund_slip");
  EXPECT_EQ(p.header, (PayloadHeader{"Lezzet Durağı", "Kadıköy"}));
  EXPECT_EQ(p.meta.order_no, Json("POS-0012"));
  EXPECT_EQ(p.meta.table_no, std::nullopt);
  EXPECT_EQ(p.meta.datetime, "07.03.2025 14:05");
  EXPECT_EQ(p.meta.payment_method, "meal_card");
  ASSERT_TRUE(p.totals);
  // Comparing the whole struct also requires the other totals to be left at their defaults.
  EXPECT_EQ(*p.totals, (PayloadTotals{.total = 42.5}));

  // A queue number takes precedence over the local reference and is passed on as a JSON number,
  // not as text.
  order.queue_no = 17;
  EXPECT_EQ(build_refund_slip(input, 42.5, order, {}, "").meta.order_no, Json(17));
  EXPECT_EQ(build_refund_slip(input, 42.5, std::nullopt, {}, "").meta.order_no, std::nullopt);
}

}  // namespace
}  // namespace morvika::printer
