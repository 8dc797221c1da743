// Pieces every benchmark program needs: a scratch directory removed at the end, a log backend that drops
// events so that logging does not show up in the figures, and the ratios a program prints after its
// table (bench_main.cpp): MORVIKA_BENCH_RATIO("dispatcher/direct", "BM_Through", "BM_Direct") prints
// "ratio dispatcher/direct 1.31", the real time of the first over the second, measured in the same run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "pos/records/order_lines.hpp"
#include "pos/store/store.hpp"
#include "util/ids.hpp"

namespace morvika::bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvika-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class QuietLog final : public log::Backend {
 public:
  bool enabled(log::Level, std::string_view) const override { return false; }
  void write(log::Level, std::string_view, std::string, std::vector<log::Field>) override {}
  void flush() override {}
};

// A new store in `dir`, with logging quieted. A benchmark that cannot set up has nothing to measure.
inline db::SharedDb open_quiet_store(const ScratchDir& dir) {
  log::set_backend(std::make_shared<QuietLog>());
  auto opened = pos::store_open(dir.file("durnavi_pos.db"));
  if (!opened) std::abort();
  return std::move(*opened);
}

// The restaurant the order benchmarks sell in: a business day open since the morning, table 1, `stock_items`
// stock items and `menu_items` products "Ürün {i}" at 20 + i TL (uid "menu-{i}", VAT 10, gluten), each made of
// two stock items at 0.25 a portion. False when a row cannot be written.
inline bool seed_restaurant(db::Db& db, int menu_items, int stock_items) {
  constexpr std::string_view kAt = "2025-03-01T08:00:00+00:00";
  if (!db.exec("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, '2025-03-07T06:00:00+00:00')")) return false;
  if (!db.run("INSERT INTO tables(id, table_no, updated_at) VALUES(1, '1', ?1)", kAt)) return false;
  for (int i = 1; i <= stock_items; ++i) {
    auto stocked = db.run(
        "INSERT INTO stock_items(uid, name, qty_on_hand, unit_cost_cents, updated_at) "
        "VALUES(?1, ?2, 1000000, ?3, ?4)",
        new_uuid_string(), "Stok " + std::to_string(i), 10 * i, kAt);
    if (!stocked) return false;
  }
  for (int i = 1; i <= menu_items; ++i) {
    auto listed = db.run(
        "INSERT INTO menu_items(id, name, price, vat_rate, uid, allergens, rev, updated_at) "
        "VALUES(?1, ?2, ?3, 10, ?4, '[\"gluten\"]', 3, ?5)",
        i, "Ürün " + std::to_string(i), 20.0 + i, "menu-" + std::to_string(i), kAt);
    if (!listed) return false;
    for (int k = 0; k < 2; ++k) {
      auto made = db.run(
          "INSERT INTO recipes(uid, menu_item_id, stock_item_id, qty_per_unit, updated_at) "
          "VALUES(?1, ?2, ?3, 0.25, ?4)",
          new_uuid_string(), i, (i + k * 7) % stock_items + 1, kAt);
      if (!made) return false;
    }
  }
  return true;
}

// The order the order benchmarks send: products 3, 11, 17, 29 and 42 of seed_restaurant at their menu price,
// one to three of each, each with the priced modifier "Ekstra".
inline std::vector<pos::NewOrderItemInput> benchmark_order_lines() {
  std::vector<pos::NewOrderItemInput> lines;
  for (int id : {3, 11, 17, 29, 42}) {
    pos::NewOrderItemInput line;
    line.menu_item_id = id;
    line.name = "Ürün " + std::to_string(id);
    line.qty = id % 3 + 1;
    line.unit_price = 20.0 + id;
    line.modifiers = {pos::SelectedModifier{"Ekstra", 2.5, std::nullopt, std::nullopt, 1}};
    lines.push_back(line);
  }
  return lines;
}

struct BenchRatio {
  std::string label;
  std::string numerator;
  std::string denominator;
};

inline std::vector<BenchRatio>& bench_ratios() {
  static std::vector<BenchRatio> ratios;
  return ratios;
}

inline bool register_ratio(std::string label, std::string numerator, std::string denominator) {
  bench_ratios().push_back({std::move(label), std::move(numerator), std::move(denominator)});
  return true;
}

}  // namespace morvika::bench

#define MORVIKA_BENCH_CONCAT_(a, b) a##b
#define MORVIKA_BENCH_CONCAT(a, b) MORVIKA_BENCH_CONCAT_(a, b)
#define MORVIKA_BENCH_RATIO(label, numerator, denominator)                                  \
  [[maybe_unused]] static const bool MORVIKA_BENCH_CONCAT(morvika_bench_ratio_, __LINE__) = \
      ::morvika::bench::register_ratio(label, numerator, denominator)
