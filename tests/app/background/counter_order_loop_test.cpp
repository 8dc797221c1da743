/*
 * Runs counter-order passes against a fake cloud: a pass runs the sync cycle, pulls the waiting
 * orders, prints a slip for each and acknowledges the ids that printed. The tests read the outcome
 * from the cloud's recorded requests, the `print_log` table and the captured log. Most call the
 * pass directly on the test thread; the last one starts the real loop and lets it go out of scope
 * to stop it.
 */
#include "background/counter_order_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "app/background/app_fixture.hpp"
#include "commands/printing.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/tcp_printer.hpp"
#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

using testing::CannedResponse;

constexpr std::string_view kPull = "/api/v1/pos/counter-orders/pull";
constexpr std::string_view kAck = "/api/v1/pos/counter-orders/ack";

// Type "dry_run" needs no device, while "network" uses the loopback address and `port`. Both have
// the target "kitchen", the name the printer cache is asked about later.
config::PrinterEntry printer_entry(std::string type, std::uint16_t port = 9100) {
  config::PrinterEntry entry;
  entry.target = "kitchen";
  entry.is_default = true;
  entry.config.type = std::move(type);
  entry.config.address = "127.0.0.1";
  entry.config.port = port;
  return entry;
}

// Doubled braces are literal braces to fmt. Money is written as a JSON string, "30.00", not as a
// number.
std::string order_json(std::int64_t id, std::int64_t order_no) {
  return fmt::format(R"({{"id":{},"order_no":{},"total":"30.00","items":[{{"name_snapshot":"Çay","qty":2,)"
                     R"("line_total":"30.00"}}]}})",
                     id, order_no);
}

class CounterOrderLoop : public ::testing::Test {
 protected:
  CounterOrderLoop() { connect(printer_entry("dry_run")); }

  // Replaces the whole configuration, so a second call swaps the printer and leaves no trace of
  // the first one.
  void connect(config::PrinterEntry printer) {
    config::Config c = default_agent_config();
    c.api_base = cloud.base_url();
    c.device_token = "cihaz-jetonu";
    c.target = "kitchen";
    c.printers = {std::move(printer)};
    app.ctx().agent->replace_config(c);
  }
  // Takes order objects joined by commas, without the brackets; an empty string gives an empty
  // list of orders.
  void pull_answers(std::string orders) {
    cloud.on("GET", std::string(kPull), CannedResponse{200, R"({"orders":[)" + orders + "]}"});
  }
  void pass(std::chrono::milliseconds print_limit = kPrintTimeLimit) {
    counter_order_pass(app.ctx(), counting_cycle, print_limit);
  }
  // Bodies of every acknowledgement sent so far in the test, oldest first, including those the
  // cloud answered with an error.
  std::vector<std::string> acks() {
    std::vector<std::string> out;
    for (const auto& r : cloud.requests())
      if (r.path == kAck) out.push_back(r.body);
    return out;
  }
  // COUNT gives a row even when nothing matches, so no slips reads as 0; a failed query is not
  // hidden as 0, because `value()` is called on its result first.
  std::int64_t slips_logged(bool ok) {
    return app.store()
        .lock()
        ->query_value<std::int64_t>("SELECT COUNT(*) FROM print_log WHERE kind = 'counter_slip' AND ok = ?1", ok)
        .value()
        .value_or(0);
  }

  testing::BackgroundApp app;
  testing::FakeCloud cloud;
  // Atomic because the started loop runs the cycle away from the test thread.
  std::atomic<int> cycles{0};
  SyncCycle counting_cycle = [this](db::SharedDb&, const config::Config& c) -> Status {
    ++cycles;
    EXPECT_EQ(c.device_token, "cihaz-jetonu");
    return fail("senkron basarisiz");  // dropped: the orders are handled anyway
  };
};

TEST_F(CounterOrderLoop, PrintsEachOrderAndAcknowledgesThePrintedOnesInPrintOrder) {
  // Order 19, with a bare number as its total and no items, is the one to be skipped, and its
  // neighbours must still print. Ids 18 and 4 come in falling order, so an acknowledgement sorted
  // by id would show up as [4,18].
  pull_answers(order_json(18, 12) + R"(,{"id":19,"order_no":13,"total":30,"items":[]},)" + order_json(4, 14));
  testing::ScopedLogCapture logs;
  pass();
  EXPECT_EQ(cycles, 1);
  EXPECT_EQ(acks(), std::vector<std::string>{R"({"ids":[18,4]})"});
  EXPECT_EQ(slips_logged(true), 2);
  EXPECT_EQ(logs.count_containing("tezgah siparisi cozulemedi, atlandi: "), 1u);

  // Nothing to print: no acknowledgement.
  pull_answers("");
  pass();
  // Requests pile up over the whole test, so one is still the acknowledgement of the first pass.
  EXPECT_EQ(acks().size(), 1u);
}

TEST_F(CounterOrderLoop, ASlipThatFailsOrRunsOutOfTimeIsNotAcknowledged) {
  // Nothing listens on this port, so the connection fails. The expected message stops before the
  // port number, which is picked at run time.
  connect(printer_entry("network", testing::closed_port()));
  pull_answers(order_json(18, 12));
  testing::ScopedLogCapture logs;
  pass();
  EXPECT_EQ(logs.count_containing("tezgah fisi basilamadi (siparis 18): yazici baglanamadi: 127.0.0.1:"), 1u);
  EXPECT_EQ(slips_logged(false), 1);
  EXPECT_TRUE(acks().empty());

  // A printer held by another print for longer than the slip may wait.
  connect(printer_entry("dry_run"));
  auto& printers = app.ctx().agent->printer_cache();
  std::latch inside(1), release(1);
  // Occupies the printer from another thread until `release` opens; `inside` tells the test that
  // the printer is really taken, so the pass cannot get to it first.
  auto holder = std::async(std::launch::async, [&] {
    return printers.use(printer_entry("dry_run"), [&](printer::Printer&) -> Status {
      inside.count_down();
      release.wait();
      return {};
    });
  });
  inside.wait();
  auto passing = std::async(std::launch::async, [&] { pass(std::chrono::milliseconds(50)); });
  // The time-out has to be logged while the holder still has the printer, so the test waits for
  // the line before it releases the holder.
  ASSERT_TRUE(testing::eventually(
      [&] { return logs.count_containing("tezgah fisi basilamadi (siparis 18): baski zaman asimi") == 1; }));
  release.count_down();
  passing.get();
  ASSERT_TRUE(holder.get().has_value());
  EXPECT_TRUE(acks().empty());
  // After a timed-out print the cache must not go on holding the printer for this target.
  EXPECT_FALSE(printers.holds("kitchen"));
}

TEST_F(CounterOrderLoop, FailuresOfTheCloudAreLoggedAndEndOnlyThePass) {
  testing::ScopedLogCapture logs;
  cloud.on("GET", std::string(kPull), CannedResponse{500, ""});
  pass();
  EXPECT_EQ(logs.count_containing("tezgah siparisleri cekilemedi: tezgah siparisleri cekilemedi: HTTP 500"), 1u);

  pull_answers(order_json(18, 12));
  cloud.on("POST", std::string(kAck), CannedResponse{500, ""});
  // The slip is printed before the acknowledgement is refused, which is why the message warns that
  // it may be printed again.
  pass();
  EXPECT_EQ(logs.count_containing("tezgah siparisi ack edilemedi (fis tekrar basilabilir): tezgah siparisi ack "
                                  "edilemedi: HTTP 500"),
            1u);

  // Not paired with the cloud: neither a cycle nor a request.
  config::Config unpaired = default_agent_config();
  app.ctx().agent->replace_config(unpaired);
  // Earlier passes have already sent requests, so the count is compared with the one taken here,
  // not with zero.
  size_t requests = cloud.requests().size();
  cycles = 0;
  pass();
  EXPECT_EQ(cycles, 0);
  EXPECT_EQ(cloud.requests().size(), requests);
}

TEST_F(CounterOrderLoop, TheSlipShowsTheOrderAsTheCounterNeedsIt) {
  ASSERT_TRUE(pos::meta_set(*app.store().lock(), "restaurant_name", "Lokanta Ege"));
  pos::CounterOrder order{5, 12, "125.50", "0", "kapıda ödeme", "2025-03-07T11:05:00+00:00", {}};
  // Amounts arrive as text: a unit price of "0" or the unreadable "abc" becomes null, an
  // unreadable line total "x" becomes 0.0, and "12.5" is kept as 12.5.
  order.items = {{7, "Çay", 2, "0", "30.00", "az şekerli"},
                 {std::nullopt, "Su", 1, "abc", "x", std::nullopt},
                 {std::nullopt, "Börek", 1, "12.5", "12.5", std::nullopt}};
  printer::Payload slip = build_counter_slip_payload(app.ctx(), order);
  // Compares the whole JSON text, so the field order and the explicit nulls are checked too. The
  // order's discount of "0" appears as null, without a label.
  EXPECT_EQ(
      to_text(JsonValue<printer::Payload>::write(slip)),
      fmt::format(
          R"({{"kind":"counter_slip","header":{{"restaurant":"Lokanta Ege","address":null}},)"
          R"("meta":{{"order_no":12,"table_no":null,"table_label":null,"datetime":"{}","source":"garson_counter",)"
          R"("session_id":null,"order_count":null,"customer_name":null,"payment_method":null,"payment_status":null}},)"
          R"("items":[{{"business_id":null,"business_code":null,"business_name":null,"qty":2,"name":"Çay",)"
          R"("unit_price":null,"line_total":30.0,"allergens":[],"allergy_note":null,"modifiers":[],)"
          R"("note":"az şekerli","service_type":"dinein"}},)"
          R"({{"business_id":null,"business_code":null,"business_name":null,"qty":1,"name":"Su",)"
          R"("unit_price":null,"line_total":0.0,"allergens":[],"allergy_note":null,"modifiers":[],)"
          R"("note":null,"service_type":"dinein"}},)"
          R"({{"business_id":null,"business_code":null,"business_name":null,"qty":1,"name":"Börek",)"
          R"("unit_price":12.5,"line_total":12.5,"allergens":[],"allergy_note":null,"modifiers":[],)"
          R"("note":null,"service_type":"dinein"}}],"note":"kapıda ödeme",)"
          R"("totals":{{"subtotal":null,"service_charge":null,"discount":null,"discount_label":null,)"
          R"("total":125.5,"meal_card":null,"account":null,"online":null,"currency":"TL","vat_lines":[]}}}})",
          format_local_datetime("2025-03-07T11:05:00+00:00")));

  // A discount above zero brings its label with it; an order without a creation time gets no time
  // on the slip, not the current one.
  order.discount_total = "10";
  order.created_at.reset();
  slip = build_counter_slip_payload(app.ctx(), order);
  EXPECT_EQ(slip.totals->discount, 10.0);
  EXPECT_EQ(slip.totals->discount_label, "Indirim");
  EXPECT_EQ(slip.meta.datetime, std::nullopt);
}

TEST_F(CounterOrderLoop, TheLoopWaitsItsIntervalBeforeEachPass) {
  pull_answers("");
  { auto loop = start_counter_order_loop(app.ctx(), counting_cycle, std::chrono::hours(1)); }
  // With an hour to wait, the loop is stopped before its first pass: neither starting nor stopping
  // it may run one.
  EXPECT_EQ(cycles, 0);
  {
    auto loop = start_counter_order_loop(app.ctx(), counting_cycle, std::chrono::milliseconds(1));
    ASSERT_TRUE(testing::eventually([&] { return cycles >= 2; }));
  }
  // Checked after the loop has gone, since the cycle is counted before its pass has pulled the
  // orders.
  EXPECT_GE(cloud.requests().size(), 2u);
}

}  // namespace
}  // namespace morvika::app
