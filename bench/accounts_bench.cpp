// What the account ageing and the campaign quote cost over the reads they stand on. The ageing of a busy
// regular (2,000 ledger rows with payments and reversals) against reading the same rows as the statement
// does; the quote of a 30-line cart against 20 campaigns, the last one applying, against reading and
// parsing the campaign list alone. Prints "ratio aging/statement" and "ratio quote/campaign_read".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "pos/accounts/ar_cards.hpp"
#include "pos/accounts/ar_statement.hpp"
#include "pos/accounts/ar_store.hpp"
#include "pos/campaign/campaign.hpp"
#include "pos/store/store.hpp"
#include "util/timestamp.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;

using namespace morvika;

// The first three only add up to the 2,000 ledger rows; each row's kind follows from its index in
// the fixture's loop.
constexpr int kDebits = 1500;
constexpr int kPayments = 400;
constexpr int kReversals = 100;
constexpr int kCampaigns = 20;
constexpr int kCartLines = 30;

// Ends the program when a setup step fails, so nothing is timed on a half-filled database. Unlike
// assert, it still evaluates its argument, often the insert itself, under NDEBUG.
void must(bool ok) {
  if (!ok) std::abort();
}

// Holds the data the benchmarks share: one account with its ledger, the campaigns, and a cart
// whose lines refer to the menu rows. The constructor's lock ends with it, so the benchmarks can
// take their own.
struct Fixture {
  Fixture() {
    log::set_backend(std::make_shared<QuietLog>());
    auto opened = pos::store_open(dir.file("durnavi_pos.db"));
    must(opened.has_value());
    shared.emplace(std::move(*opened));
    auto db = shared->lock();
    account = pos::ar_account_create(*db, pos::ArAccountInput{"Müdavim", std::nullopt, std::nullopt}).value().local_id;
    // One transaction spans the inserts below, saving a commit per row; its COMMIT ends the last
    // exec.
    must(db->exec("BEGIN").has_value());
    SysTime start = now() - std::chrono::days(200);
    for (int i = 0; i < kDebits + kPayments + kReversals; ++i) {
      std::string at = format_store(start + std::chrono::minutes(190 * i));
      // Every fifth row is a payment and every nineteenth a reversal, stored as a credit too: row
      // 4 is a payment, row 18 a reversal, and row 94 meets both tests and gets the reversal uid.
      // That makes 1,516 debits, 379 payments and 105 reversals.
      std::string kind = i % 5 == 4 ? "credit" : "debit";
      std::string uid = i % 19 == 18 ? pos::ar_reversal_uid(i) : "tx-" + std::to_string(i);
      must(db->run("INSERT INTO ar_transactions(account_local_id, kind, amount, created_at, uid) "
                   "VALUES(?1, ?2, ?3, ?4, ?5)",
                   account, i % 19 == 18 ? std::string("credit") : kind, 10.0 + i % 37, at, uid)
               .has_value());
    }
    for (int c = 0; c < kCampaigns; ++c) {
      // The last campaign takes 10 percent off category cat-1; the others are limited to day 8.
      // Its priority, 19, is the highest number, so an ascending read reaches it last.
      std::string rule =
          c + 1 == kCampaigns
              ? R"({"scope":{"category_uids":["cat-1"]},"max_discount":5000,"discount":{"kind":"percent","value":10}})"
              : R"({"time":{"days":[8]},"discount":{"kind":"amount","value":100}})";
      must(db->run("INSERT INTO campaigns(id, name, priority, rule_json) VALUES(?1, ?2, ?3, ?4)", c + 1,
                   "Kampanya " + std::to_string(c), c, rule)
               .has_value());
    }
    for (int m = 0; m < kCartLines; ++m) {
      // Item m + 1 falls in category m % 3, so 10 of the 30 lines (m = 1, 4, up to 28) are in
      // cat-1, the last campaign's scope.
      must(db->run("INSERT INTO menu_items(id, category_id, name, price, uid) VALUES(?1, ?2, ?3, 50, ?4)", m + 1, m % 3,
                   "Ürün " + std::to_string(m), "item-" + std::to_string(m))
               .has_value());
      pos::NewOrderItemInput line;
      line.menu_item_id = m + 1;
      line.name = "Ürün";
      line.qty = 1 + m % 4;
      line.unit_price = 12.5 + m;
      cart.push_back(line);
    }
    must(db->exec("INSERT INTO menu_categories(id, name, uid) VALUES(0, 'A', 'cat-0'), (1, 'B', 'cat-1'),"
                  " (2, 'C', 'cat-2'); COMMIT")
             .has_value());
  }
  // Declared before shared and so destroyed after it.
  ScratchDir dir;
  std::optional<db::SharedDb> shared;
  std::int64_t account = 0;
  std::vector<pos::NewOrderItemInput> cart;
};

Fixture& fixture() {
  // Built on the first call, before that benchmark's timing loop starts, and reused by later
  // calls.
  static Fixture f;
  return f;
}

void BM_AgingOfABusyAccount(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto buckets = pos::ar_aging(*db, f.account);
    if (!buckets) state.SkipWithError("aging");
    benchmark::DoNotOptimize(buckets);
  }
}
BENCHMARK(BM_AgingOfABusyAccount)->Unit(benchmark::kMicrosecond);

// The reference: the same rows read by the statement's reader, two pages of 1,000.
void BM_StatementOfABusyAccount(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    // The two pages cover the 2,000 rows; a larger ledger needs another offset here to keep the
    // comparison even.
    for (std::int64_t offset : {0, 1000}) {
      auto rows = pos::ar_list_transactions(*db, f.account, 1000, offset);
      if (!rows) state.SkipWithError("statement");
      benchmark::DoNotOptimize(rows);
    }
  }
}
BENCHMARK(BM_StatementOfABusyAccount)->Unit(benchmark::kMicrosecond);

void BM_QuoteOfAThirtyLineCart(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto quote = pos::campaign_quote(*db, f.cart, false, std::nullopt);
    // A quote without a result counts as an error too, since the case to time is one where a
    // campaign applies.
    if (!quote || !*quote) state.SkipWithError("quote");
    benchmark::DoNotOptimize(quote);
  }
}
BENCHMARK(BM_QuoteOfAThirtyLineCart)->Unit(benchmark::kMicrosecond);

// The reference: the campaign list read and each rule parsed, nothing priced.
void BM_CampaignListRead(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto st = db->query("SELECT id, name, priority, rule_json FROM campaigns ORDER BY priority ASC, id ASC");
    if (!st) state.SkipWithError("campaigns");
    std::size_t n = 0;
    while (st->step().value_or(false)) {
      // Column 3, counted from 0, is rule_json. Adding the size to n gives the parsed rule a use.
      auto rule = parse_json(st->get_text_view(3));
      n += rule ? rule->size() : 0;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CampaignListRead)->Unit(benchmark::kMicrosecond);

// The strings repeat the benchmark function names, so a renamed function must be changed here as
// well.
MORVIKA_BENCH_RATIO("aging/statement", "BM_AgingOfABusyAccount", "BM_StatementOfABusyAccount");
MORVIKA_BENCH_RATIO("quote/campaign_read", "BM_QuoteOfAThirtyLineCart", "BM_CampaignListRead");

}  // namespace
