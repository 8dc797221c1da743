// Sending a table order: order_create of five lines whose items have two-ingredient recipes, in one
// transaction committed per order, against the same rows (the number, the order, its five lines, the ten
// ledger rows and stock updates) written with prepared raw SQLite statements in one transaction. Both run on
// a store opened as the program opens it (WAL, the project's synchronous setting), each in its own file.
// Every 16 orders a new check is opened outside the timing, so that the check read by order_create stays
// the size of a busy table's. Prints "ratio order_create/raw_sql <x>".
//
// A counter sale of the same five lines, paid in cash, through the dispatcher as the counter page sends it
// (checks, pricing, the order with its queue number, lines, stock, fiscal event and outbox row, the ticket
// rendered for a dry-run printer and logged), against order_create of those lines. Prints
// "ratio counter_sale/order_create <x>".
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "bench_support.hpp"
#include "dispatch/registry.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/store/store.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace {

using namespace morvika;

constexpr int kMenuItems = 60;
constexpr int kStockItems = 20;
constexpr int kOrdersPerCheck = 16;
constexpr std::string_view kCreatedAt = "2025-03-07T11:05:00+00:00";

void must(bool ok) {
  if (!ok) std::abort();
}

struct Restaurant {
  bench::ScratchDir dir;
  std::optional<db::SharedDb> shared;
  std::vector<pos::NewOrderItemInput> lines;
  std::int64_t check = 0;

  Restaurant() {
    auto opened = pos::store_open(dir.file("durnavi_pos.db"));
    must(opened.has_value());
    shared.emplace(std::move(*opened));
    auto db = shared->lock();
    must(bench::seed_restaurant(*db, kMenuItems, kStockItems));
    lines = bench::benchmark_order_lines();
    new_check(*db);
  }

  void new_check(db::Db& db) {
    must(db.exec("UPDATE sessions SET status = 'closed' WHERE status = 'open'").has_value());
    auto id = pos::session_open(db, 1, 2, "1", std::nullopt, 0);
    must(id.has_value());
    check = *id;
  }
};

void BM_OrderCreate(benchmark::State& state) {
  Restaurant r;
  auto db = r.shared->lock();
  pos::SendOrderInput input;
  input.items = r.lines;
  int sent = 0;
  for (auto _ : state) {
    input.session_id = r.check;
    auto tx = db->begin();
    auto created = pos::order_create(*db, input, std::nullopt);
    must(tx.has_value() && created.has_value() && tx->commit().has_value());
    if (++sent % kOrdersPerCheck == 0) {
      state.PauseTiming();
      r.new_check(*db);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_OrderCreate)->Unit(benchmark::kMicrosecond);

// One prepared statement, kept for the whole run.
class Raw {
 public:
  Raw(sqlite3* db, const char* sql) {
    must(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) == SQLITE_OK);
  }
  ~Raw() { sqlite3_finalize(st_); }
  Raw& i(int pos, std::int64_t v) { return check(sqlite3_bind_int64(st_, pos, v)); }
  Raw& d(int pos, double v) { return check(sqlite3_bind_double(st_, pos, v)); }
  Raw& t(int pos, std::string_view v) {
    return check(sqlite3_bind_text(st_, pos, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  Raw& null(int pos) { return check(sqlite3_bind_null(st_, pos)); }
  // Runs to the end; answers the first column of the first row when there is one.
  std::int64_t run() {
    std::int64_t first = 0;
    int rc = 0;
    bool got = false;
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
      if (!got) first = sqlite3_column_int64(st_, 0);
      got = true;
    }
    must(rc == SQLITE_DONE);
    sqlite3_reset(st_);
    return first;
  }

 private:
  Raw& check(int rc) {
    must(rc == SQLITE_OK);
    return *this;
  }
  sqlite3_stmt* st_ = nullptr;
};

// The rows order_create writes for the five lines, with every snapshot value known beforehand.
struct RawLine {
  std::int64_t item;
  std::string name;
  std::int64_t qty;
  double unit_price;
  double line_total;
  std::int64_t cost_cents;
  std::vector<std::pair<std::int64_t, double>> movements;  // stock item, delta
};

void BM_RawSql(benchmark::State& state) {
  Restaurant r;
  auto guard = r.shared->lock();
  sqlite3* raw = guard->raw();
  Raw begin(raw, "BEGIN IMMEDIATE");
  Raw commit(raw, "COMMIT");
  Raw seq_insert(raw, "INSERT OR IGNORE INTO order_sequence(tenant_id, next_order_no) VALUES(?1, 1)");
  Raw seq_read(raw, "SELECT next_order_no FROM order_sequence WHERE tenant_id = ?1");
  Raw seq_bump(raw, "UPDATE order_sequence SET next_order_no = next_order_no + 1 WHERE tenant_id = ?1");
  Raw order(raw,
            "INSERT INTO orders(tenant_id, session_local_id, table_id, local_order_no, local_order_ref, status, "
            "source, subtotal, total, currency, created_at, uid, discount_value, discount_applied) "
            "VALUES(0, ?1, 1, ?2, ?3, 'sent', 'pos', ?4, ?4, 'TRY', ?5, ?6, 0, 0)");
  Raw item(raw,
           "INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, modifiers_json, "
           "line_total, station, status, vat_rate, allergens, menu_rev, course, campaign_discount_cents, "
           "service_type, business_id, cost_cents, no_solo_ticket) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 'kitchen', "
           "'pending', 10, '[\"gluten\"]', 3, 1, 0, 'dinein', 1, ?8, 0)");
  Raw movement(raw,
               "INSERT INTO stock_movements(uid, stock_item_id, delta, reason, ref_order_uid, created_at) "
               "VALUES(?1, ?2, ?3, 'sale', ?4, ?5)");
  Raw stock(raw, "UPDATE stock_items SET qty_on_hand = qty_on_hand + ?2 WHERE local_id = ?1");

  std::vector<RawLine> lines;
  double subtotal = 0;
  for (const auto& l : r.lines) {
    RawLine rl{
        *l.menu_item_id, l.name, l.qty, l.unit_price, pos::order_line_total(l.modifiers, l.qty, l.unit_price), 0, {}};
    auto st = guard
                  ->query(
                      "SELECT r.stock_item_id, r.qty_per_unit, si.unit_cost_cents FROM recipes r JOIN "
                      "stock_items si ON si.local_id = r.stock_item_id WHERE r.menu_item_id = ?1",
                      rl.item)
                  .value();
    double unit_cost = 0;
    while (st.step().value()) {
      rl.movements.emplace_back(st.get_int(0), -st.get_double(1) * static_cast<double>(l.qty));
      unit_cost += st.get_double(1) * st.get_double(2);
    }
    rl.cost_cents = static_cast<std::int64_t>(unit_cost + 0.5) * l.qty;
    subtotal += rl.line_total;
    lines.push_back(std::move(rl));
  }
  const std::string modifiers = R"([{"name":"Ekstra","price_delta":2.5,"id":null,"menu_item_id":null,"qty":1}])";

  int sent = 0;
  for (auto _ : state) {
    begin.run();
    seq_insert.i(1, 0).run();
    std::int64_t no = seq_read.i(1, 0).run();
    seq_bump.i(1, 0).run();
    const std::string uid = new_uuid_string();
    const std::string at = now_store();
    order.i(1, r.check).i(2, no).t(3, "POS-" + std::to_string(no)).d(4, subtotal).t(5, kCreatedAt).t(6, uid).run();
    const std::int64_t order_id = sqlite3_last_insert_rowid(raw);
    for (const auto& l : lines) {
      item.i(1, order_id).i(2, l.item).t(3, l.name).i(4, l.qty).d(5, l.unit_price).t(6, modifiers).d(7, l.line_total);
      item.i(8, l.cost_cents).run();
      for (auto [stock_item, delta] : l.movements) {
        movement.t(1, new_uuid_string()).i(2, stock_item).d(3, delta).t(4, uid).t(5, at).run();
        stock.i(1, stock_item).d(2, delta).run();
      }
    }
    commit.run();
    if (++sent % kOrdersPerCheck == 0) {
      state.PauseTiming();
      r.new_check(*guard);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_RawSql)->Unit(benchmark::kMicrosecond);

MORVIKA_BENCH_RATIO("order_create/raw_sql", "BM_OrderCreate", "BM_RawSql");

void BM_CounterSale(benchmark::State& state) {
  Restaurant r;
  log::set_backend(std::make_shared<bench::QuietLog>());
  app::AppContext ctx;
  ctx.db = std::shared_ptr<db::SharedDb>(&*r.shared, [](db::SharedDb*) {});
  ctx.agent = bench::dry_run_agent("kasa");
  const app::CommandTable table = app::build_command_table();

  Json input{{"payment_method", "nakit"}, {"items", Json::array()}};
  for (const auto& l : r.lines) {
    Json modifiers = Json::array();
    for (const auto& m : l.modifiers) modifiers.push_back(Json{{"name", m.name}, {"price_delta", m.price_delta}});
    input["items"].push_back(Json{{"menu_item_id", *l.menu_item_id},
                                  {"name", l.name},
                                  {"qty", l.qty},
                                  {"unit_price", l.unit_price},
                                  {"modifiers", modifiers}});
  }
  const Json args{{"input", input}};
  for (auto _ : state) {
    auto answer = bench::call_command(table, ctx, "pos_create_order_counter", args);
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
}
BENCHMARK(BM_CounterSale)->Unit(benchmark::kMicrosecond)->UseRealTime();

MORVIKA_BENCH_RATIO("counter_sale/order_create", "BM_CounterSale", "BM_OrderCreate");

}  // namespace
