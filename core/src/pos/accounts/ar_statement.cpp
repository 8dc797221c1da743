#include "pos/accounts/ar_statement.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "pos/accounts/ar_store.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kRowColumns =
    "SELECT local_id, account_local_id, kind, amount, order_local_id, note, method, created_at, uid\n"
    "FROM ar_transactions WHERE account_local_id = ?1\n";

// The uid prefix under which the cloud and older devices mark the reversal of an order's charge.
constexpr std::string_view kReversalPrefix = "ar-rev:";

constexpr std::int64_t kDay = 86400;

Result<ArTransactionRow> read_row(const db::Statement& st) {
  ArTransactionRow r;
  r.local_id = TRY(columns::i64(st, 0));
  r.account_local_id = TRY(columns::i64(st, 1));
  r.kind = TRY(columns::text(st, 2));
  r.amount = round2(TRY(columns::f64(st, 3)));
  r.order_local_id = TRY(columns::opt_i64(st, 4));
  r.note = TRY(columns::opt_text(st, 5));
  r.method = TRY(columns::opt_text(st, 6));
  r.created_at = TRY(columns::text(st, 7));
  r.uid = TRY(columns::opt_text(st, 8));
  return r;
}

std::int64_t epoch_seconds(SysTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// A charge and what of it is still unpaid.
struct OpenItem {
  std::int64_t local_id = 0;
  std::optional<std::int64_t> order_local_id;
  std::int64_t time = 0;
  double open = 0;
};

// Pays `amount` towards the item, as far as it goes.
void take(OpenItem& item, double& amount) {
  double m = std::min(amount, item.open);
  item.open -= m;
  amount -= m;
}

double round_cents(double lira) {
  return std::round(lira * 100.0) / 100.0;
}

}  // namespace

Result<std::vector<ArTransactionRow>> ar_list_transactions(db::Db& db, std::int64_t account_id,
                                                           std::optional<std::int64_t> limit,
                                                           std::optional<std::int64_t> offset) {
  static const std::string sql =
      fmt::format("{}ORDER BY created_at DESC, local_id DESC\nLIMIT ?2 OFFSET ?3", kRowColumns);
  std::int64_t lim = std::clamp<std::int64_t>(limit.value_or(200), 1, 1000);
  std::int64_t off = std::max<std::int64_t>(offset.value_or(0), 0);
  auto st = TRY(db.query(sql, account_id, lim, off));
  std::vector<ArTransactionRow> out;
  while (TRY(st.step())) out.push_back(TRY(read_row(st)));
  return out;
}

Result<AgingBuckets> ar_aging(db::Db& db, std::int64_t account_id) {
  static const std::string sql = fmt::format("{}ORDER BY created_at ASC, local_id ASC", kRowColumns);
  std::int64_t now = epoch_seconds(morvika::now());
  std::vector<ArTransactionRow> rows;
  {
    auto st = TRY(db.query(sql, account_id));
    while (TRY(st.step())) rows.push_back(TRY(read_row(st)));
  }

  std::vector<OpenItem> items;
  for (const auto& r : rows) {
    if (r.kind != "debit") continue;
    auto at = parse_rfc3339(r.created_at);
    items.push_back({r.local_id, r.order_local_id, at ? epoch_seconds(*at) : now, std::max(r.amount, 0.0)});
  }
  // This device reverses a charge under a uid derived from the charge's own id; the cloud and older devices
  // use the "ar-rev:" prefix. Either way the credit undoes that charge, not the oldest debt.
  // Derived uids are version-5 UUIDs; the map (one SHA-1 per charge) is built only when a credit has one.
  std::unordered_map<std::string, std::size_t> reversal_of;
  bool any_derived = std::any_of(rows.begin(), rows.end(), [](const ArTransactionRow& r) {
    return r.kind == "credit" && r.uid && r.uid->size() == 36 && (*r.uid)[14] == '5';
  });
  for (std::size_t i = 0; any_derived && i < items.size(); ++i) {
    reversal_of.emplace(ar_reversal_uid(items[i].local_id), i);
  }

  double pool = 0;
  std::vector<double> ordinary;
  for (const auto& r : rows) {
    if (r.kind != "credit") continue;
    double c = std::max(r.amount, 0.0);
    std::string_view uid = r.uid ? std::string_view(*r.uid) : std::string_view();
    if (uid.starts_with(kReversalPrefix)) {
      if (r.order_local_id) {
        for (auto& item : items) {
          if (c <= 0) break;
          if (item.order_local_id == r.order_local_id) take(item, c);
        }
      }
      pool += c;
    } else if (auto it = reversal_of.find(std::string(uid)); it != reversal_of.end()) {
      take(items[it->second], c);
      pool += c;
    } else {
      ordinary.push_back(c);
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const OpenItem& a, const OpenItem& b) { return a.time < b.time; });
  for (double c : ordinary) pool += c;

  for (auto& item : items) {
    if (pool <= 0) break;
    take(item, pool);
  }

  AgingBuckets b;
  for (const auto& item : items) {
    if (!(item.open > 0.005)) continue;
    std::int64_t age = now - item.time;
    if (age < 31 * kDay) {
      b.d0_30 += item.open;
    } else if (age < 61 * kDay) {
      b.d31_60 += item.open;
    } else if (age < 91 * kDay) {
      b.d61_90 += item.open;
    } else {
      b.d90_plus += item.open;
    }
  }
  b.d0_30 = round_cents(b.d0_30);
  b.d31_60 = round_cents(b.d31_60);
  b.d61_90 = round_cents(b.d61_90);
  b.d90_plus = round_cents(b.d90_plus);
  // What the credits left over after every open charge is the customer's credit: the account owes less than
  // nothing, and its total shows it, as its balance does.
  b.credit = pool > 0.005 ? round_cents(pool) : 0.0;
  b.total = round_cents(b.d0_30 + b.d31_60 + b.d61_90 + b.d90_plus - b.credit);
  return b;
}

}  // namespace morvika::pos
