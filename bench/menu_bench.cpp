// What keeping a menu edit whole costs: changing an item's price through the store operation, which runs the
// row update, the "menu.upsert" outbox entry and the read of the answer in one transaction, against the
// same statements each committing on their own (the way the edit would run without its transaction). Both
// work on a store file opened as the program opens it, so every commit pays the same full sync.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <string>

#include "bench_support.hpp"
#include "pos/menu/menu_admin.hpp"
#include "pos/menu/menu_edit.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/store/store.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;
using namespace morvika;

constexpr std::int64_t kItems = 200;

// A menu of 200 items in 10 categories, every item with one modifier group of three options.
struct MenuStore {
  ScratchDir dir;
  db::SharedDb shared;
  MenuStore() : shared(pos::store_open(dir.file("pos.db")).value()) {
    log::set_backend(std::make_shared<QuietLog>());
    auto db = shared.lock();
    auto tx = db->begin().value();
    for (std::int64_t c = 1; c <= 10; ++c)
      (void)db->run("INSERT INTO menu_categories(id, name, uid) VALUES(?1, ?2, ?3)", c, fmt::format("Kategori {}", c),
                    fmt::format("cat-{}", c));
    for (std::int64_t i = 1; i <= kItems; ++i) {
      (void)db->run("INSERT INTO menu_items(id, category_id, name, price) VALUES(?1, ?2, ?3, 45.5)", i, i % 10 + 1,
                    fmt::format("Ürün {}", i));
      (void)db->run("INSERT INTO menu_modifier_groups(id, name) VALUES(?1, 'Sos')", i);
      (void)db->run("INSERT INTO menu_item_modifier_groups(menu_item_id, group_id) VALUES(?1, ?1)", i);
      for (std::int64_t m = 0; m < 3; ++m)
        (void)db->run("INSERT INTO menu_modifiers(id, group_id, name, price_delta) VALUES(?1, ?2, 'Ek', 2.5)",
                      i * 10 + m, i);
    }
    (void)tx.commit();
  }
};

pos::MenuItemInput price_change(std::int64_t i, std::int64_t round) {
  pos::MenuItemInput in;
  in.category_id = i % 10 + 1;
  in.name = fmt::format("Ürün {}", i);
  in.price = 45.5 + static_cast<double>(round % 7);
  return in;
}

void BM_MenuItemUpdate_OneTransaction(benchmark::State& state) {
  MenuStore store;
  auto db = store.shared.lock();
  std::int64_t n = 0;
  for (auto _ : state) {
    std::int64_t id = n % kItems + 1;
    if (!pos::menu_item_update(*db, id, price_change(id, n))) state.SkipWithError("menu_item_update");
    ++n;
  }
}
BENCHMARK(BM_MenuItemUpdate_OneTransaction)->Unit(benchmark::kMicrosecond);

void BM_MenuItemUpdate_Autocommit(benchmark::State& state) {
  MenuStore store;
  auto db = store.shared.lock();
  std::int64_t n = 0;
  for (auto _ : state) {
    std::int64_t id = n % kItems + 1;
    pos::MenuItemInput in = price_change(id, n);
    bool ok = db->run(
                    "UPDATE menu_items SET category_id = ?2, name = ?3, price = ?4, is_available = ?5, "
                    "sort_order = ?6, is_box_menu = ?7, business_id = ?8, cost_cents = ?9, no_solo_ticket = ?10 "
                    "WHERE id = ?1",
                    id, in.category_id, in.name, in.price, 1, 0, 0, 1, 0, 0)
                  .has_value() &&
              pos::menu_outbox_upsert(*db, pos::kMenuItemsTable, id, pos::kMenuKindItem, false).has_value() &&
              pos::menu_item_get(*db, id).has_value();
    if (!ok) state.SkipWithError("autocommit update");
    ++n;
  }
}
BENCHMARK(BM_MenuItemUpdate_Autocommit)->Unit(benchmark::kMicrosecond);

MORVIKA_BENCH_RATIO("transaction/autocommit", "BM_MenuItemUpdate_OneTransaction", "BM_MenuItemUpdate_Autocommit");

}  // namespace
