// An evening of guests who order and pay from their phones, at a till shared by a restaurant and a dessert
// shop, driven through the test bridge as the page drives it, against a local cloud that keeps the tables'
// online money and QR orders with the checks it was told of, and that, when asked, goes on answering a table as
// it stood before the till's close reached it. Each step holds what the next guests owe, and the day's report,
// its Z and each business's fiscal file are held to a hand count.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "app/bridge_till.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/sync/sync_running.hpp"

namespace morvika {
namespace {

using testing::CannedResponse;
using testing::RecordedRequest;

// The cloud's side of the tables: each table's current check (the id it gave the till's check when told of
// it), what its guests paid online and the orders they placed by QR; a close told to it ends the check. While
// it lags, it answers the tables and the orders as they stood when it began to lag.
class QrCloud {
 public:
  QrCloud() {
    cloud.on("POST", "/api/v1/pos/sessions", [this](const RecordedRequest& r) { return check_opened(r); });
    cloud.on("POST", "/api/v1/pos/orders", [this](const RecordedRequest&) { return created(); });
    cloud.on_match("POST", "/api/v1/pos/sessions/([0-9]+)/.*", [this](const RecordedRequest& r) { return ended(r); });
    cloud.on_match("POST", "/api/v1/pos/(orders|refunds|days|audit-alert).*",
                   [](const RecordedRequest&) { return CannedResponse{200, R"({"ok":true})"}; });
    // A cycle asks for the capabilities first and pulls the orders last, one cycle at a time.
    cloud.on("GET", "/api/v1/pos/capabilities", [this](const RecordedRequest&) {
      counted(started_);
      return CannedResponse{404, "{}"};
    });
    cloud.on("GET", "/api/v1/pos/tables", [this](const RecordedRequest&) { return answer(&Frozen::tables); });
    cloud.on("GET", "/api/v1/pos/orders/pull", [this](const RecordedRequest&) {
      auto a = answer(&Frozen::orders);
      counted(pulled_);
      return a;
    });
  }

  // The guests of the till's check `local` paid `amount` online for it.
  void paid_online(std::int64_t local, double amount) {
    std::lock_guard lock(mutex_);
    auto table = current_table_of(local);
    ASSERT_TRUE(table) << "the cloud holds no open check of the till's check " << local;
    tables_[*table].online += amount;
  }
  // The guests of the till's check `local` ordered by QR: (menu uid, name, price) lines of one each.
  void ordered(std::int64_t local, const std::vector<std::tuple<std::string, std::string, double>>& lines) {
    std::lock_guard lock(mutex_);
    auto table = current_table_of(local);
    ASSERT_TRUE(table) << "the cloud holds no open check of the till's check " << local;
    const std::int64_t table_id = *table;
    Json items = Json::array();
    double total = 0;
    for (const auto& [uid, name, price] : lines) {
      items.push_back(Json{{"name_snapshot", name}, {"qty", 1}, {"unit_price", price}, {"line_total", price},
                           {"menu_item_uid", uid}, {"status", "new"}});
      total += price;
    }
    orders_.push_back({next_id_++, table_id, *tables_[table_id].check, false, std::move(items), total});
  }
  // From now on the tables and the orders are answered as they stand now, until it catches up.
  void lag() {
    std::lock_guard lock(mutex_);
    frozen_ = Frozen{tables_now(), orders_now()};
  }
  void catch_up() {
    std::lock_guard lock(mutex_);
    frozen_.reset();
  }
  std::string address() const { return cloud.base_url(); }
  // How many cycles have asked, and how many have pulled the orders; waits until `n` have pulled.
  std::size_t cycles_started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t pulls() {
    std::lock_guard lock(mutex_);
    return pulled_;
  }
  void wait_for_pulls(std::size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return pulled_ >= n; })) << n << " pulls";
  }

 private:
  struct Table {
    std::optional<std::int64_t> check;
    double online = 0;
  };
  struct Order {
    std::int64_t id;
    std::int64_t table;
    std::int64_t check;
    bool check_closed;
    Json items;
    double total;
  };
  struct Frozen {
    std::string tables;
    std::string orders;
  };

  void counted(std::size_t& counter) {
    {
      std::lock_guard lock(mutex_);
      ++counter;
    }
    changed_.notify_all();
  }
  // The table of the cloud's check of the till's check, while it is the table's current one.
  std::optional<std::int64_t> current_table_of(std::int64_t local) {
    auto id = by_local_.find(local);
    if (id == by_local_.end()) return std::nullopt;
    const std::int64_t table = checks_.at(id->second);
    if (tables_[table].check != id->second) return std::nullopt;
    return table;
  }

  CannedResponse check_opened(const RecordedRequest& r) {
    const Json body = Json::parse(r.body);
    const std::int64_t table = body["table_id"].get<std::int64_t>();
    std::lock_guard lock(mutex_);
    const std::int64_t id = next_id_++;
    checks_[id] = table;
    by_local_[body["local_session_id"].get<std::int64_t>()] = id;
    tables_[table] = Table{id, 0};
    return CannedResponse{201, Json{{"data", {{"id", id}}}}.dump()};
  }
  CannedResponse created() {
    std::lock_guard lock(mutex_);
    return CannedResponse{201, Json{{"data", {{"id", next_id_++}}}}.dump()};
  }
  // A close or a write-off of a check ends it: its table's money and orders are that check's, not the next.
  CannedResponse ended(const RecordedRequest& r) {
    static const std::regex path("/api/v1/pos/sessions/([0-9]+)/(close|write-off)");
    std::smatch m;
    if (std::regex_match(r.path, m, path)) {
      const std::int64_t id = std::stoll(m[1]);
      std::lock_guard lock(mutex_);
      if (auto c = checks_.find(id); c != checks_.end() && tables_[c->second].check == id) tables_[c->second] = {};
      for (Order& o : orders_) o.check_closed = o.check_closed || o.check == id;
    }
    return CannedResponse{200, R"({"ok":true})"};
  }
  std::string tables_now() const {
    Json list = Json::array();
    for (const auto& [id, t] : tables_) {
      list.push_back(Json{{"id", id},
                          {"table_no", std::to_string(id)},
                          {"status", t.check ? "occupied" : "available"},
                          {"online_paid", t.online},
                          {"session_id", t.check ? Json(*t.check) : Json(nullptr)}});
    }
    return Json{{"data", list}}.dump();
  }
  std::string orders_now() const {
    Json list = Json::array();
    for (const Order& o : orders_) {
      list.push_back(Json{{"id", o.id},
                          {"table_id", o.table},
                          {"session_id", o.check},
                          {"session_status", o.check_closed ? "closed" : "open"},
                          {"order_no", o.id},
                          {"status", "new"},
                          {"source", "qr"},
                          {"total", o.total},
                          {"items", o.items}});
    }
    return Json{{"orders", list}, {"has_more", false}}.dump();
  }
  CannedResponse answer(std::string Frozen::*part) {
    std::lock_guard lock(mutex_);
    if (frozen_) return CannedResponse{200, (*frozen_).*part};
    return CannedResponse{200, part == &Frozen::tables ? tables_now() : orders_now()};
  }

  testing::FakeCloud cloud;
  std::mutex mutex_;
  std::map<std::int64_t, Table> tables_{{1, {}}, {2, {}}};
  std::map<std::int64_t, std::int64_t> checks_;    // cloud check -> table
  std::map<std::int64_t, std::int64_t> by_local_;  // the till's check -> cloud check
  std::condition_variable changed_;
  std::size_t started_ = 0, pulled_ = 0;
  std::vector<Order> orders_;
  std::optional<Frozen> frozen_;
  std::int64_t next_id_ = 500;
};

class QrEvening : public testing::BridgeTill {
 protected:
  QrEvening() {
    dessert = seed_dessert_shop(ledger);
    host("seed/menu",
        Json::array({Json{{"name", "QR"},
                          {"station", "kitchen"},
                          {"items", Json::array({Json{{"name", "Kıymalı Pide"},
                                                      {"price", 110.50},
                                                      {"uid", "qr-pide"},
                                                      {"vat_rate", 10}},
                                                 Json{{"name", "Sütlaç"},
                                                      {"price", 48.60},
                                                      {"business_id", dessert},
                                                      {"uid", "qr-sutlac"},
                                                      {"vat_rate", 20}}})}}}));
    host("seed/config", Json{{"apiBase", cloud.address()}, {"printer", {{"port", till.port()}}}});
  }

  // A whole sync cycle started after this call, and none running when it returns (a write starts one of its
  // own, which may be running when this is called). Cycles run one at a time, each asking the cloud first and
  // pulling last, so the cycle after the `started` ones has run when that many and one have pulled and none runs.
  void sync() {
    const std::size_t started = cloud.cycles_started();
    for (;;) {
      invoke("pos_sync_now", Json::object());
      cloud.wait_for_pulls(cloud.cycles_started());
      if (cloud.pulls() > started &&
          invoke("pos_sync_state", Json::object())["last_error"] != std::string(pos::kSyncInFlight))
        return;
    }
  }
  // "total / online / owed" of a check as the checkout asks for it.
  std::string owed(const testing::Check& c) {
    Json s = invoke("pos_session_payment_status", Json{{"sessionId", c.id}});
    return fmt::format("{:.2f} / {:.2f} / {:.2f}", s["total"].get<double>(), s["online_paid"].get<double>(),
                       s["remaining"].get<double>());
  }
  // The values of every printed row with this label, in their order.
  static std::vector<std::string> rows_of(const testing::PrintedLines& lines, const std::string& label) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      if (l.starts_with(label + " ")) out.push_back(l.substr(l.find_first_not_of(' ', label.size())));
    }
    return out;
  }

  QrCloud cloud;
  std::filesystem::path ledger = home.home() / "mali";
  std::int64_t dessert = 0;
};

TEST_F(QrEvening, NoStalePullHandsTheLastGuestsMoneyOrOrdersToTheNextAndEveryFigureAddsUp) {
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  const testing::OpenedDay day = open_day();

  // Table 2: A pays 35.00 of an Adana online; the cloud lags, A's check closes by card.
  at("2026-12-14T18:30");
  const testing::Check a = seat(2, Json::array({line("Adana", 250, 1)}));
  sync();
  cloud.paid_online(a.id, 35);
  sync();
  EXPECT_EQ(owed(a), "250.00 / 35.00 / 215.00");
  cloud.lag();
  pay(a, "kart");

  // B sits at table 2 while the cloud still answers with A's money: B owes what B ordered.
  at("2026-12-14T19:00");
  sync();
  const testing::Check b = seat(2, Json::array({line("Ayran", 40, 1), line("Salata", 20.10, 1)}));
  EXPECT_EQ(owed(b), "60.10 / 0.00 / 60.10");
  sync();
  EXPECT_EQ(owed(b), "60.10 / 0.00 / 60.10");
  pay(b, "nakit");
  cloud.catch_up();

  // Table 1: C orders a soup and a baklava at the till, a pide and a sütlaç by QR, and pays 100.00 online.
  at("2026-12-14T19:30");
  const testing::Check c = seat(1, Json::array({line("Çorba", 62.40, 1), line("Baklava", 33.20, 1)}));
  sync();
  cloud.ordered(c.id, {{"qr-pide", "Kıymalı Pide", 110.50}, {"qr-sutlac", "Sütlaç", 48.60}});
  cloud.paid_online(c.id, 100);
  sync();
  EXPECT_EQ(owed(c), "254.70 / 100.00 / 154.70");
  cloud.lag();
  pay(c, "nakit");

  // D sits at table 1 while the cloud still answers with C's order and money: D owes the mantı alone.
  at("2026-12-14T20:00");
  sync();
  const testing::Check d = seat(1, Json::array({line("Mantı", 145.50, 1)}));
  EXPECT_EQ(owed(d), "145.50 / 0.00 / 145.50");
  sync();
  EXPECT_EQ(owed(d), "145.50 / 0.00 / 145.50");
  EXPECT_EQ(invoke("pos_get_session", Json{{"sessionId", d.id}})["remote_orders"], Json::array());
  pay(d, "kart");
  cloud.catch_up();
  sync();

  // E at table 2 pays 40.00 of a künefe in cash and leaves: the check is written off.
  at("2026-12-14T21:00");
  const testing::Check e = seat(2, Json::array({line("Künefe", 159, 1)}));
  invoke("pos_add_session_payment", Json{{"sessionId", e.id}, {"method", "nakit"}, {"amount", 40}});
  invoke("pos_write_off_session", Json{{"sessionId", e.id}, {"reason", "müşteri kaçtı"}, {"approverPin", "9999"}});
  sync();

  // The day by hand: the products sold (E's künefe to nobody), the online money that came in once.
  Json report = invoke("pos_end_of_day", Json{{"day", "2026-12-14"}});
  // What was charged: A 215.00 and D 145.50 by card, B 60.00, C 154.50 and E 40.00 in cash, A 35.00 and C
  // 100.00 online.
  EXPECT_EQ(report["total_revenue"], 750.0);
  EXPECT_EQ(report["card_revenue"], 360.5);
  EXPECT_EQ(report["cash_revenue"], 254.5);
  EXPECT_EQ(report["online"], 13500);
  EXPECT_EQ(report["write_off_collected"], 40.0);
  EXPECT_EQ(report["products"], Json::parse(R"([{"name":"Adana","qty":1,"revenue":250.0},)"
                                            R"({"name":"Mantı","qty":1,"revenue":145.5},)"
                                            R"({"name":"Kıymalı Pide","qty":1,"revenue":110.5},)"
                                            R"({"name":"Çorba","qty":1,"revenue":62.4},)"
                                            R"({"name":"Sütlaç","qty":1,"revenue":48.6},)"
                                            R"({"name":"Ayran","qty":1,"revenue":40.0},)"
                                            R"({"name":"Baklava","qty":1,"revenue":33.2},)"
                                            R"({"name":"Salata","qty":1,"revenue":20.1}])"));

  // Closed with the drawer as counted: the float and the cash of B, C and E.
  at("2026-12-14T23:30");
  log_in(manager, "9999");
  Json closed = invoke("pos_day_close", Json{{"countedCash", 100 + 60 + 154.50 + 40}});
  EXPECT_EQ(closed["over_short"], 0.0);

  testing::PrintedLines z = printed("pos_print_z_report", Json{{"daySessionId", day.id}}, "SATIS OZETI");
  // Products 710.30, the cash rounding of B and C, and what E paid before the write-off: TOPLAM 750.00.
  for (const char* l : {"Urun Satislari: 710.30 TL", "Yuvarlama     : -0.30 TL", "Kayip Tahsilat: 40.00 TL",
                        "TOPLAM        : 750.00 TL"}) {
    EXPECT_TRUE(testing::has_line(z, l)) << l;
  }
  // Each business's block holds its QR lines: the restaurant sold 628.50, the dessert shop 81.80; their takings
  // hold their parts of the rounding, B's 0.10 the restaurant's, C's 0.20 shared by C's till order (62.40 of
  // the restaurant's, 33.20 of the shop's) as 0.13 and 0.07; and the restaurant's the 40.00 E paid for its
  // künefe before the write-off. The blocks come to TOPLAM.
  EXPECT_EQ(rows_of(z, "  Ciro"), (std::vector<std::string>{"668.27 TL", "81.73 TL"}));
  EXPECT_EQ(rows_of(z, "  Kıymalı Pide 1x110.50"), std::vector<std::string>{"110.50"});
  EXPECT_EQ(rows_of(z, "  Sütlaç 1x48.60"), std::vector<std::string>{"48.60"});
  EXPECT_EQ(rows_of(z, "  ARA TOPLAM (6 adet)"), std::vector<std::string>{"628.50 TL"});
  EXPECT_EQ(rows_of(z, "  ARA TOPLAM (2 adet)"), std::vector<std::string>{"81.80 TL"});
  // The Z's VAT: every line at 10 % but the sütlaç, E's 40.00 at its künefe's rate; with the rounding, TOPLAM.
  EXPECT_EQ(invoke("pos_day_report", Json{{"daySessionId", day.id}})["vat_breakdown"],
            Json::parse(R"([{"rate":10.0,"base":637.91,"vat":63.79,"gross":701.7},)"
                        R"({"rate":20.0,"base":40.5,"vat":8.1,"gross":48.6}])"));

  // Each business's fiscal file: its sales with their rounding come to its block, its VAT lines to its sales.
  std::map<std::string, double> sold, taken, vat_lines;
  std::map<std::string, std::int64_t> z_totals;
  for (const auto& [file, events] : fiscal_files(ledger)) {
    for (const Json& event : events) {
      const Json& p = event["payload"];
      if (event["kind"] == "z_report") z_totals[file] = p["business"]["total_kurus"];
      // A written-off check files what it collected in its write-off row.
      if (event["kind"] == "write_off") taken[file] += p["collected"].get<double>();
      if (event["kind"] != "sale") continue;
      sold[file] += p["total"].get<double>();
      taken[file] += p["total"].get<double>() + p["cash_rounding_diff"].get<double>();
      for (const Json& l : p["lines"]) vat_lines[file] += l["unit_price_gross_kurus"].get<double>() / 100;
    }
  }
  const std::string restaurant = "fiscal-A-2026-12-14.jsonl", shop = "fiscal-T-2026-12-14.jsonl";
  EXPECT_NEAR(sold[restaurant], 628.50, 1e-6);
  EXPECT_NEAR(sold[shop], 81.80, 1e-6);
  EXPECT_NEAR(vat_lines[restaurant], 628.50, 1e-6);
  EXPECT_NEAR(vat_lines[shop], 81.80, 1e-6);
  EXPECT_NEAR(taken[restaurant], 668.27, 1e-6);
  EXPECT_NEAR(taken[shop], 81.73, 1e-6);
  EXPECT_EQ(z_totals, (std::map<std::string, std::int64_t>{{restaurant, 66827}, {shop, 8173}}));
}

}  // namespace
}  // namespace morvika
