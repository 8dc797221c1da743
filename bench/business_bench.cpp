// The business routing of an order's lines, which runs on every order of a multi-business device. It reads
// the menu items of all lines with one statement; the reference reads them line by line, the way a simple
// implementation would, on the same menu of 300 items and an order of 12 lines (some repeated). The program
// prints "ratio route/per_line <x>": below 1 the single statement pays off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.hpp"
#include "pos/business/business.hpp"
#include "pos/business/routing.hpp"
#include "pos/store/store.hpp"

namespace {

using namespace morvika;

constexpr int kItems = 300;

struct Menu {
  bench::ScratchDir dir;
  std::optional<db::SharedDb> shared;
  std::vector<pos::NewOrderItemInput> order;

  Menu() {
    auto opened = pos::store_open(dir.file("pos.db"));
    if (!opened) std::abort();
    shared.emplace(std::move(*opened));
    auto db = shared->lock();
    bool ok = db->exec(
                    "INSERT INTO businesses(id, name, short_code, color, sort_order, updated_at) VALUES "
                    "(2, 'Bar', 'B', '#111111', 1, '2025-01-01T00:00:00+00:00'), "
                    "(3, 'Fırın', 'F', '#222222', 2, '2025-01-01T00:00:00+00:00')")
                  .has_value();
    for (int c = 1; ok && c <= 20; ++c) {
      ok = db->run("INSERT INTO menu_categories(id, name, station) VALUES(?1, ?2, ?3)", c,
                   c % 5 == 0 ? "Soğuk İçecekler" : "Kategori " + std::to_string(c), c % 7 == 0 ? "bar" : "kitchen")
               .has_value();
    }
    for (int i = 1; ok && i <= kItems; ++i) {
      ok = db->run("INSERT INTO menu_items(id, category_id, name, business_id) VALUES(?1, ?2, ?3, ?4)", i, i % 20 + 1,
                   "Ürün " + std::to_string(i), i % 3 + 1)
               .has_value();
    }
    if (!ok) std::abort();
    for (int id : {4, 19, 4, 77, 150, 151, 4, 233, 299, 12, 45, 150}) {
      pos::NewOrderItemInput line;
      line.menu_item_id = id;
      order.push_back(line);
    }
  }
};

Menu& menu() {
  static Menu m;
  return m;
}

void BM_Route_OneStatement(benchmark::State& state) {
  auto db = menu().shared->lock();
  for (auto _ : state) benchmark::DoNotOptimize(pos::order_lines_business_route(*db, menu().order));
}
BENCHMARK(BM_Route_OneStatement)->Unit(benchmark::kMicrosecond);

// The same reads with one lookup per line; it leaves out the drinks' second pass, which only flatters it.
void BM_Route_PerLine(benchmark::State& state) {
  auto db = menu().shared->lock();
  for (auto _ : state) {
    std::vector<std::optional<std::int64_t>> routed;
    if (pos::business_active_count(*db) >= 2) {
      std::int64_t default_id = pos::business_default_id(*db);
      for (const auto& line : menu().order) {
        auto st = db->query(
                        "SELECT mi.business_id, COALESCE(mc.name, ''), mc.station FROM menu_items mi "
                        "LEFT JOIN menu_categories mc ON mc.id = mi.category_id WHERE mi.id = ?1",
                        *line.menu_item_id)
                      .value();
        bool found = st.step().value();
        bool beverage = found && pos::is_beverage_category(st.get_text(1), st.get<std::optional<std::string>>(2));
        routed.emplace_back(found && !beverage ? st.get_int(0) : default_id);
      }
    }
    benchmark::DoNotOptimize(routed);
  }
}
BENCHMARK(BM_Route_PerLine)->Unit(benchmark::kMicrosecond);

MORVIKA_BENCH_RATIO("route/per_line", "BM_Route_OneStatement", "BM_Route_PerLine");

}  // namespace
