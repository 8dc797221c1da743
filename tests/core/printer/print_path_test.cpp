/*
 * Drives the print functions end to end over loopback TCP and compares the bytes the listeners
 * received, and the rows left in print_log, with what was asked for. A test fills config.printers
 * with listener ports, prints through the fixture's env or cache, then reads the connections and
 * the log. The cache builds its transports with printer_from_config and counts them, so reuse and
 * rebuilding can be checked as well. The later tests split order lines over stations, run two
 * prints at once and abandon a write that cannot finish.
 */
#include "printer/print_path.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/tcp_printer.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/render.hpp"
#include "support/test_store.hpp"

namespace morvika::printer {
namespace {

using morvika::testing::closed_port;
using morvika::testing::TcpPrinterListener;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The host is fixed to loopback, so the port alone tells one test printer from another; passing
// closed_port() gives an entry on which the tests expect connecting to fail.
config::PrinterEntry network(std::string target, std::uint16_t port, bool is_default = false) {
  return {std::move(target), std::nullopt, is_default, {"network", "127.0.0.1", port, std::nullopt, std::nullopt}};
}

// An omitted number leaves the field absent, which is not the same input as Json(nullptr) or
// Json(""); the label test passes all three.
Payload ticket(std::string name, std::optional<Json> order_no = std::nullopt,
               std::optional<Json> table_no = std::nullopt) {
  Payload p;
  p.kind = "order_ticket";
  p.meta.order_no = std::move(order_no);
  p.meta.table_no = std::move(table_no);
  p.items.push_back(PayloadItem{.qty = 1, .name = std::move(name)});
  return p;
}

// The station is stored exactly as given, blanks included, because trimming is part of what the
// tests check.
pos::OrderItem line(std::string name, std::string station) {
  pos::OrderItem item;
  item.name_snapshot = std::move(name);
  item.station = std::move(station);
  item.qty = 1;
  return item;
}

// The defaulted comparison covers every field, so one expected list checks label, error text and
// target together. A nullopt stands for a NULL column.
struct LogRow {
  std::string kind;
  std::optional<std::string> label;
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::string> target;
  friend bool operator==(const LogRow&, const LogRow&) = default;
};

class PrintPath : public ::testing::Test {
 protected:
  // Only the main target is set here. The printer list stays empty until a test fills it, and the
  // test without printers depends on that.
  PrintPath() { config.target = "kitchen"; }

  // Ordering by id gives the rows in the order they were inserted, so rows[n] belongs to the n-th
  // logged attempt. The store stays locked until the function returns, so it must not be called
  // while the same thread holds that lock.
  std::vector<LogRow> log_rows() {
    auto db = store.lock();
    auto st = db->query("SELECT kind, label, ok, error, target FROM print_log ORDER BY id");
    EXPECT_TRUE(st);
    std::vector<LogRow> rows;
    while (st && st->step().value_or(false)) {
      auto [kind, label, ok, error, target] = st->row<std::string, std::optional<std::string>, bool,
                                                      std::optional<std::string>, std::optional<std::string>>();
      rows.push_back({kind, label, ok, error, target});
    }
    return rows;
  }

  testing::TestStore store;
  int builds = 0;
  // The count goes up before the transport is made, so it counts attempts to build, and a reused
  // transport leaves it unchanged.
  PrinterCache cache{[this](const config::PrinterConfig& c) {
    ++builds;
    return printer_from_config(c);
  }};
  // Members are initialised in declaration order, so env has to stay below the cache and store it
  // is made from.
  PrintEnv env{cache, store.shared()};
  config::Config config;
};

TEST_F(PrintPath, TheRenderedBytesReachThePrinterAndTheAttemptIsLogged) {
  TcpPrinterListener kitchen;
  config.printers = {network("kitchen", kitchen.port())};
  Payload p = ticket("Adana", Json(12));
  ASSERT_TRUE(print_payload(env, config, p));
  auto got = kitchen.connections(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], render_escpos(p, 48));
  // These five bytes are written out by hand because the comparison above uses render_escpos on
  // both sides and would not notice a wrong opening: initialise (1B 40), then select code page 857
  // (1B 74 0D).
  EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 5), (Bytes{0x1B, 0x40, 0x1B, 0x74, 0x0D}));
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{"order_ticket", "#12", true, std::nullopt, "kitchen"}}));
}

TEST_F(PrintPath, TheLogLabelIsTheOrderNumberElseTheTable) {
  struct Case {
    std::optional<Json> order_no, table_no;
    std::optional<std::string> label;
  };
  // The order number wins even when a table is given: "A-12" with table "5" gives "#A-12". An
  // empty string or a JSON null counts as missing and falls through to the table, and when that is
  // empty too there is no label at all.
  for (const auto& c : std::vector<Case>{
           {Json(12), std::nullopt, "#12"},
           {Json("A-12"), Json("5"), "#A-12"},
           {Json(""), Json("5"), "Masa 5"},
           {Json(nullptr), Json(7), "Masa 7"},
           {std::nullopt, Json(""), std::nullopt},
           {std::nullopt, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(print_log_label(ticket("x", c.order_no, c.table_no)), c.label);
  }
}

TEST_F(PrintPath, AnUnconfiguredTargetPrintsOnTheDefaultAndLogsTheNameAskedFor) {
  TcpPrinterListener bar;
  // The default is deliberately second: if the lookup took the first entry instead, the print
  // would go to the closed port and fail.
  config.printers = {network("grill", closed_port()), network("bar", bar.port(), true)};
  Payload p = ticket("Ayran", std::nullopt, Json("5"));
  ASSERT_TRUE(print_payload_to_target(env, config, p, "teras"));
  EXPECT_EQ(bar.connections(1).at(0), render_escpos(p, 48));
  // The log keeps "teras", the name the caller asked for, although the bytes went to "bar".
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{"order_ticket", "Masa 5", true, std::nullopt, "teras"}}));
}

TEST_F(PrintPath, WithoutPrintersThePrintFailsAndTheFailureIsLogged) {
  auto r = print_payload(env, config, ticket("Ayran"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "kitchen hedefi icin yazici tanimlanmadi");
  // The failed attempt is logged with the same text the caller receives, and without a label
  // because the ticket has neither order nor table number.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{"order_ticket", std::nullopt, false,
                                              "kitchen hedefi icin yazici tanimlanmadi", "kitchen"}}));
}

TEST_F(PrintPath, TheTransportIsReusedAfterSuccessAndRebuiltAfterAFailedWrite) {
  auto kitchen = std::make_unique<TcpPrinterListener>();
  config.printers = {network("kitchen", kitchen->port())};
  ASSERT_TRUE(print_payload(env, config, ticket("1")));
  ASSERT_TRUE(print_payload(env, config, ticket("2")));
  // Two connections but a single build: the cached transport object is reused, while each write
  // makes its own connection.
  EXPECT_EQ(kitchen->connections(2).size(), 2u);
  EXPECT_EQ(builds, 1);

  kitchen.reset();  // the printer goes away: the next write fails
  auto failed = print_payload(env, config, ticket("3"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().chain().starts_with("yazici baglanamadi: 127.0.0.1:")) << failed.error().chain();
  EXPECT_FALSE(cache.holds("kitchen"));
  // The failed write empties the slot but builds nothing; the replacement is made only when the
  // next print needs it. That print's own result is ignored, since only the build count matters.
  EXPECT_EQ(builds, 1);
  (void)print_payload(env, config, ticket("4"));
  EXPECT_EQ(builds, 2);
  auto rows = log_rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FALSE(rows[2].ok);
  EXPECT_EQ(rows[2].error, failed.error().chain());
}

TEST_F(PrintPath, TheDrawerPulseIsExactlyFiveBytesAndLeavesNoLogRow) {
  TcpPrinterListener kitchen;
  config.printers = {network("kitchen", kitchen.port())};
  // The call receives the cache and config but not env, so it is handed no store in which to log.
  ASSERT_TRUE(print_drawer_kick(cache, config));
  EXPECT_EQ(kitchen.connections(1).at(0), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(PrintPath, ASaleTookCashWhenPaidInCashOrWithACashPart) {
  struct Case {
    std::optional<std::string_view> status, method;
    std::optional<double> cash;
    bool took;
  };
  // An "unpaid" status overrides everything, even cash of 50, while a missing status does not
  // stand in the way. For "parcali" the cash part decides: 0.01 is enough and 0 is not.
  for (const auto& c : std::vector<Case>{
           {"unpaid", "nakit", 50, false},
           {std::nullopt, "nakit", std::nullopt, true},
           {"paid", "nakit", std::nullopt, true},
           {std::nullopt, "kart", std::nullopt, false},
           {std::nullopt, "parcali", 0.01, true},
           {std::nullopt, "parcali", 0, false},
           {std::nullopt, std::nullopt, std::nullopt, false},
       }) {
    EXPECT_EQ(sale_took_cash(c.status, c.method, c.cash), c.took)
        << c.status.value_or("-") << " " << c.method.value_or("-") << " " << c.cash.value_or(-1);
  }
}

TEST_F(PrintPath, LinesGoToTheirTrimmedStationOrTheMainTargetInOrderOfFirstUse) {
  std::vector<std::string> configured{"kitchen", "bar", "grill"};
  // Stations are trimmed but compared with case: "bar\t" joins "bar", while "Bar" matches nothing
  // and goes to the main target, as do the empty station and the unconfigured "teras". Groups
  // follow their first line, giving bar, grill, kitchen, whatever the order of the configured
  // list.
  auto groups = station_groups({line("Kola", "bar"), line("Köfte", " grill "), line("Su", "bar\t"),
                                line("Pilav", "Bar"), line("Salata", ""), line("Çay", "teras")},
                               configured, "kitchen");
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  for (const auto& g : groups) {
    std::vector<std::string> names;
    for (const auto& l : g.lines) names.push_back(l.name_snapshot);
    seen.emplace_back(g.target, names);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                      {"bar", {"Kola", "Su"}}, {"grill", {"Köfte"}}, {"kitchen", {"Pilav", "Salata", "Çay"}}}));
  EXPECT_TRUE(station_groups({}, configured, "kitchen").empty());
}

TEST_F(PrintPath, AFailedStationTicketLeavesTheOthersPrintedAndIsTheAnswer) {
  TcpPrinterListener bar, kitchen;
  // The unreachable grill is second in order of use, so the kitchen ticket after it proves that
  // the run continues past a failure.
  config.printers = {network("kitchen", kitchen.port()), network("grill", closed_port()), network("bar", bar.port())};
  // The callback is given the lines of one station only. Calling front() relies on groups being
  // created by a line, so that none is empty.
  auto build = [](std::vector<pos::OrderItem> lines) {
    Payload p = ticket(lines.front().name_snapshot, Json("A-1"));
    return p;
  };
  auto r = print_station_tickets(env, config, "KOPYA", {line("Kola", "bar"), line("Köfte", "grill"), line("Pilav", "")},
                                 SingleGroup::main_printer, "istasyon fişi basılamadı", build);
  ASSERT_FALSE(r);
  // The answer begins with the transport's own error, not with the general message passed to the
  // call.
  EXPECT_TRUE(r.error().chain().starts_with("yazici baglanamadi: 127.0.0.1:")) << r.error().chain();
  Payload bar_ticket = ticket("Kola", Json("A-1"));
  // The callback sets no note, so the banner around "KOPYA" must have been added by
  // print_station_tickets.
  bar_ticket.note = "*** KOPYA ***";
  EXPECT_EQ(bar.connections(1).at(0), render_escpos(bar_ticket, 48));
  EXPECT_EQ(kitchen.connections(1).size(), 1u);
  auto rows = log_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ((std::vector<bool>{rows[0].ok, rows[1].ok, rows[2].ok}), (std::vector<bool>{true, false, true}));
  EXPECT_EQ((std::vector<std::optional<std::string>>{rows[0].target, rows[1].target, rows[2].target}),
            (std::vector<std::optional<std::string>>{"bar", "grill", "kitchen"}));
}

TEST_F(PrintPath, ATableOrderForOneStationPrintsOnTheMainPrinterAnyOtherOnThatStation) {
  TcpPrinterListener bar, kitchen;
  config.printers = {network("kitchen", kitchen.port()), network("bar", bar.port())};
  pos::Session check;
  check.table_no = "5";
  pos::Order order;
  order.local_order_ref = "A-3";
  order.queue_no = 7;
  // Both stations trim to "bar", so the order forms one group. The table variant sends such a
  // group to the main printer, the order variant to the station itself.
  order.items = {line("Kola", "bar"), line("Su", " bar ")};
  ASSERT_TRUE(print_table_station_tickets(env, config, std::nullopt, check, order));
  ASSERT_EQ(kitchen.connections(1).size(), 1u);
  ASSERT_TRUE(print_order_station_tickets(env, config, std::nullopt, order));
  EXPECT_EQ(bar.connections(1).size(), 1u);
  auto rows = log_rows();
  ASSERT_EQ(rows.size(), 2u);
  // The same order gets two labels: the table ticket uses the local reference "A-3" although a
  // queue number is set, and the order ticket uses queue number 7.
  EXPECT_EQ(rows[0], (LogRow{"order_ticket", "#A-3", true, std::nullopt, "kitchen"}));
  EXPECT_EQ(rows[1], (LogRow{"order_ticket", "#7", true, std::nullopt, "bar"}));
}

TEST_F(PrintPath, AnOrderSplitOverStationsPrintsOneBannerTicketPerStationInOrderOfFirstUse) {
  TcpPrinterListener bar, grill, kitchen;
  config.printers = {network("kitchen", kitchen.port()), network("grill", grill.port()), network("bar", bar.port())};
  pos::Order order;
  order.queue_no = 12;
  order.items = {line("Köfte", "grill"), line("Kola", "bar"), line("Pilav", "yok"), line("Ayran", " bar")};
  ASSERT_TRUE(print_order_station_tickets(env, config, "KOPYA", order));
  // Searching the raw bytes works for ASCII words only, since these reach the printer unchanged.
  // That is why the grill ticket with "Köfte" is checked by its connection count.
  auto text_of = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  auto bar_ticket = text_of(bar.connections(1).at(0));
  EXPECT_NE(bar_ticket.find("Kola"), std::string::npos);
  EXPECT_NE(bar_ticket.find("Ayran"), std::string::npos);
  EXPECT_EQ(bar_ticket.find("Pilav"), std::string::npos);
  EXPECT_NE(bar_ticket.find("*** KOPYA ***"), std::string::npos);
  EXPECT_NE(text_of(kitchen.connections(1).at(0)).find("Pilav"), std::string::npos);
  EXPECT_EQ(grill.connections(1).size(), 1u);
  auto rows = log_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ((std::vector<std::optional<std::string>>{rows[0].target, rows[1].target, rows[2].target}),
            (std::vector<std::optional<std::string>>{"grill", "bar", "kitchen"}));
  EXPECT_EQ(rows[0].label, "#12");
}

TEST_F(PrintPath, ConcurrentPrintsReachThePrinterWholeOneAfterTheOther) {
  TcpPrinterListener kitchen;
  config.printers = {network("kitchen", kitchen.port())};
  Payload a = ticket(std::string(2000, 'a'), Json(1));
  Payload b = ticket(std::string(2000, 'b'), Json(2));
  auto first = std::async(std::launch::async, [&] { return print_payload(env, config, a); });
  auto second = std::async(std::launch::async, [&] { return print_payload(env, config, b); });
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  auto got = kitchen.connections(2);
  ASSERT_EQ(got.size(), 2u);
  std::vector<Bytes> expected{render_escpos(a, 48), render_escpos(b, 48)};
  // Either thread may print first, so the expected pair is swapped to match the first arrival.
  // Interleaved bytes would match neither order.
  if (got[0] != expected[0]) std::swap(expected[0], expected[1]);
  EXPECT_EQ(got, expected);
}

TEST_F(PrintPath, ACallersTimeLimitAbandonsAStuckPrintAndClearsItsSlot) {
  auto stuck = std::make_unique<TcpPrinterListener>(TcpPrinterListener::Mode::never_read);
  TcpPrinterListener bar;
  config.printers = {network("kitchen", stuck->port()), network("bar", bar.port())};
  // More than the loopback buffers hold: the write waits for a reader that never comes.
  auto bytes = std::make_shared<Bytes>(64u << 20, std::uint8_t{'x'});
  // The write outlives print_within, so the promise and the bytes are shared with the callback
  // instead of being borrowed from this stack frame.
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  // After 100 ms the caller gets the error, and the last callback clears the main target's slot
  // while the write is still stuck.
  auto outcome = print_within(
      100ms,
      [this, bytes, finished](PrintCancel& cancel) {
        Status s = printer_send(cache, config, *bytes, "kitchen", &cancel);
        finished->set_value();
        return s;
      },
      [this] { cache.clear_slot(main_print_target(config)); });
  EXPECT_EQ(outcome ? "printed" : outcome.error().chain(), "yazdirma 0.1 sn icinde tamamlanamadi");
  EXPECT_FALSE(cache.holds("kitchen"));
  // This print can only go through if the abandoned one no longer holds the cache's lock.
  EXPECT_TRUE(print_payload_to_target(env, config, ticket("Ayran"), "bar"));
  EXPECT_EQ(bar.connections(1).size(), 1u);
  stuck.reset();  // the abandoned write ends once its connection is gone
  // The abandoned callback uses the fixture's cache and config, so the test must see it finish
  // before the fixture is destroyed.
  EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
}

}  // namespace
}  // namespace morvika::printer
