/*
 * Runs the pos_refund_order command through the till fixture and checks its answer, the rows it
 * leaves in refunds and print_log, and the bytes a listening printer receives. The fixture opens a
 * day and points the till at that listener, each test inserts its own sale, and refund() returns
 * the answer paired with the slip. The cases cover a full refund, a refund by lines, refusals, and
 * a printer that can't be reached.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands/till_fixture.hpp"
#include "printer/cp857.hpp"
#include "support/sale_fixture.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using testing::Sale;
using testing::SaleLine;

// The text is encoded to CP857 first because the slip is in the printer's code page, where letters
// such as ğ have other bytes than in UTF-8. An empty slip contains no text, so an EXPECT_FALSE on
// this proves something only beside a check that the slip did print.
bool printed_has(const std::vector<std::uint8_t>& bytes, std::string_view text) {
  auto wanted = printer::cp857_encode(text);
  return std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) != bytes.end();
}

class RefundCommand : public testing::TillFixture {
 protected:
  // The listener is a member, so it is constructed before this body runs and its port can be read
  // here.
  RefundCommand() {
    open_day();
    printer_at(printer.port());
  }
  // A paid counter order of 100 lira: two lines of 60 and 40.
  std::int64_t sale(Sale s = {}) {
    // A caller may set other fields, such as session_local_id, and still get the default 100 lira
    // lines, as long as it leaves lines empty.
    if (s.lines.empty())
      s.lines = {SaleLine{.line_total = 60, .qty = 2, .name = "Adana"}, SaleLine{.line_total = 40, .name = "Ayran"}};
    return testing::insert_sale(*lock(), s);
  }
  // The answer and what the printer received for it (nothing when nothing printed). Whether a slip went out
  // is read from the print log the command wrote before it answered; the listener may take a moment more to
  // have the bytes, which connections() waits for.
  std::pair<std::string, std::vector<std::uint8_t>> refund(Json input) {
    const std::size_t before = printer.accepted();
    // Only rows with ok = 1 count, so a failed print attempt reads as no slip and doesn't wait on
    // the listener.
    const std::int64_t logged = count("SELECT COUNT(*) FROM print_log WHERE ok = 1");
    std::string answer = call("pos_refund_order", Json{{"input", std::move(input)}});
    if (count("SELECT COUNT(*) FROM print_log WHERE ok = 1") == logged) return {answer, {}};
    // Connections are counted from the listener's start, so the new slip sits at index before:
    // with 0 accepted earlier, this asks for 1 and takes received[0].
    auto received = printer.connections(before + 1);
    if (received.size() <= before) return {answer, {}};
    return {answer, received[before]};
  }

  testing::TcpPrinterListener printer;
};

TEST_F(RefundCommand, AnswersTheRefundInItsOwnKeyOrderAndPrintsTheSlip) {
  std::int64_t order = sale();
  auto [answer, slip] = refund(Json{{"order_local_id", order},
                                    {"method", "nakit"},
                                    {"reason", "  geç "},
                                    {"full", true},
                                    {"stock_disposition", "restock"}});
  // Compared as raw text, since comparing parsed fields would not show the key order.
  EXPECT_EQ(answer, fmt::format(R"({{"refund_local_id":1,"order_local_id":{},"amount":100.0,"method":"nakit",)"
                                R"("remaining_after":0.0}})",
                                order));
  EXPECT_TRUE(printed_has(slip, "IADE FISI"));
  // One space belongs to the label and two to the reason, which is printed untrimmed.
  EXPECT_TRUE(printed_has(slip, "Neden:   geç "));
  EXPECT_TRUE(printed_has(slip, "Urun stoga geri eklendi."));
  EXPECT_TRUE(printed_has(slip, "-100,00 TL")) << "the total of a full refund";
  EXPECT_FALSE(printed_has(slip, "Adana")) << "a full refund lists no lines";
  EXPECT_TRUE(printed_has(slip, "S-1")) << "the order's reference";
}

TEST_F(RefundCommand, APartialRefundPrintsItsLines) {
  std::int64_t order = sale();
  auto [answer, slip] =
      refund(Json{{"order_local_id", order},
                  {"method", "nakit"},
                  {"reason", "eksik"},
                  {"stock_disposition", " waste"},
                  {"lines", Json::array({Json{{"name", "Adana"}, {"qty", 2}, {"amount", 50}}, Json{{"name", "Ayran"}},
                                         Json{{"name", "Ayran"}, {"qty", 0}, {"amount", 15}}})}});
  // The line amounts add up as 50 + 0 + 15 = 65, which leaves 35 of the 100 paid.
  EXPECT_EQ(Json::parse(answer)["amount"], 65.0) << answer;
  EXPECT_EQ(Json::parse(answer)["remaining_after"], 35.0) << answer;
  for (std::string text : {"Adana", "Ayran", "Diğer", "Neden: eksik"}) EXPECT_TRUE(printed_has(slip, text)) << text;
  EXPECT_FALSE(printed_has(slip, "zayi"));
  // A missing qty is stored as 1 and a missing amount as 0.0, while an explicit qty of 0 stays 0.
  EXPECT_EQ(text("SELECT lines_json FROM refunds"), R"([{"name":"Adana","qty":2,"amount":50.0,"menu_item_id":null},)"
                                                    R"({"name":"Ayran","qty":1,"amount":0.0,"menu_item_id":null},)"
                                                    R"({"name":"Ayran","qty":0,"amount":15.0,"menu_item_id":null}])");
}

TEST_F(RefundCommand, RefusalsBookAndPrintNothing) {
  std::int64_t check = testing::insert_check(*lock(), "open", 100);
  std::int64_t on_open_check = sale(Sale{.session_local_id = check});
  std::int64_t paid = sale();
  struct Case {
    Json input;
    std::string expected;
  } cases[] = {
      {Json{{"order_local_id", on_open_check}, {"method", "nakit"}, {"reason", "x"}, {"full", true}},
       "err açık adisyondaki sipariş iade edilemez — önce kalemi iptal edin/silin ya da adisyonu kapatın (tahsilat); "
       "iade adisyon kapandıktan sonra yapılır"},
      {Json{{"order_local_id", paid}, {"method", "nakit"}, {"reason", " "}, {"full", true}},
       "err iade gerekçesi zorunlu"},
      {Json{{"order_local_id", paid}, {"method", "nakit"}}, "err iade gerekçesi zorunlu"},
      {Json{{"order_local_id", paid}, {"reason", "x"}},
       "err `pos_refund_order` komutunun `input` değeri geçersiz: `method` alanı eksik"},
      {Json{{"order_local_id", paid}, {"method", "nakit"}, {"reason", "x"}, {"lines", Json::array({Json{{"qty", 1}}})}},
       "err `pos_refund_order` komutunun `input` değeri geçersiz: `lines` alanı: 1. öğe: `name` alanı eksik"},
      {Json{{"order_local_id", paid}, {"method", "nakit"}, {"reason", "x\u001b[2J"}, {"full", true}},
       "err " + text_field_error(TextField::label, 200)},
  };
  // The cases share one paid order, so a case that booked a refund would also disturb those after
  // it.
  for (const auto& c : cases) {
    auto [answer, slip] = refund(c.input);
    EXPECT_EQ(answer, c.expected) << c.input.dump();
    EXPECT_TRUE(slip.empty()) << c.input.dump();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 0);

  // Set after the loop so that it can't change the answers above. The input is otherwise a valid
  // full refund, so the refusal comes from this setting alone.
  set_meta("cap_void", "0");
  EXPECT_EQ(refund(Json{{"order_local_id", paid}, {"method", "nakit"}, {"reason", "x"}, {"full", true}}).first,
            "err Bu işlem için yetkiniz yok (iade/iptal kapalı)");
}

TEST_F(RefundCommand, AnswersTheSameWithThePrinterGone) {
  std::int64_t order = sale();
  // Replaces the listener's port set in the constructor, so the print attempt fails.
  printer_at(testing::closed_port());
  // Here input is a positional array instead of an object, and the answer has the same form as for
  // the named fields.
  EXPECT_EQ(call("pos_refund_order", Json{{"input", Json::array({order, "nakit", nullptr, "x", true})}}),
            fmt::format(R"({{"refund_local_id":1,"order_local_id":{},"amount":100.0,"method":"nakit",)"
                        R"("remaining_after":0.0}})",
                        order));
  EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 1);
  // The refund stays booked even though its slip failed, and the failure leaves one row with ok =
  // 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_log WHERE kind = 'refund_slip' AND ok = 0"), 1);
}

}  // namespace
}  // namespace morvika::app
