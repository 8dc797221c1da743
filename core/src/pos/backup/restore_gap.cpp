/*
 * Compares the till's database with a backup and turns what the backup lacks into text and JSON.
 * restore_gap runs one reader per kind of row; each walks the till's rows, looks them up in the
 * backup by id and time together, and adds the missing ones to a shared RestoreGap. Checks are
 * read before their payments, because the set of lacking closed checks decides whether a payment
 * already belongs to a counted sale. Amounts are summed as whole kurus, and refunds go into the
 * totals by method as negative amounts. Neither database is written to.
 */
#include "pos/backup/restore_gap.hpp"

#include <fmt/format.h>

#include <array>
#include <initializer_list>
#include <set>
#include <string_view>

#include "pos/backup/schema_probe.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// Whether `sql` (taking the row's id and creation time) finds a row in the backup; a backup without the
// table has none of its rows.
template <class... A>
Result<bool> backup_has(db::Db& backup, bool table_there, std::string_view sql, const A&... args) {
  if (!table_there) return false;
  auto found = TRY(backup.query_value<std::int64_t>(sql, args...));
  return found.has_value();
}

// An empty method is filed under "diğer". Entries can still reach zero through refunds, so
// restore_gap sweeps them afterwards.
void add_method(RestoreGap& gap, std::string_view method, std::int64_t kurus) {
  if (kurus == 0) return;
  gap.by_method[std::string(method.empty() ? "diğer" : method)] += kurus;
}

// Counter sales (their own money, by its parts) the backup lacks, and those it holds unpaid that the till
// has collected since.
Status counter_sales(db::Db& till, db::Db& backup, RestoreGap& gap) {
  const bool there = TRY(table_exists(backup, "orders"));
  // The column is looked for only once the table is known to exist. Without it the backup cannot
  // tell which orders were unpaid, so an order it holds is not counted as collected since.
  const bool backup_unpaid = there && TRY(has_column(backup, "orders", "payment_status"));
  // Session 0 keeps this to orders outside any check; checks are counted by closed_checks. A NULL
  // payment_status reads as not unpaid, so such an order's money is counted.
  auto st = TRY(till.query(
      "SELECT local_id, created_at, total, COALESCE(payment_method, ''), COALESCE(cash_amount, 0), "
      "COALESCE(card_amount, 0), COALESCE(meal_card_amount, 0), ar_account_id IS NOT NULL, "
      "COALESCE(payment_status, '') = 'unpaid' FROM orders WHERE session_local_id = 0 AND "
      "source IN ('counter', 'paket') AND status != 'void'"));
  while (TRY(st.step())) {
    const std::int64_t id = st.get_int(0);
    const std::string created_at = st.get_text(1);
    const std::int64_t total = lira_to_kurus(st.get_double(2));
    const bool unpaid = st.get_int(8) != 0;
    const bool held = TRY(backup_has(backup, there, "SELECT 1 FROM orders WHERE local_id = ?1 AND created_at = ?2",
                                     id, created_at));
    bool collected = false;
    if (held) {
      // An order held by both databases matters only if it was unpaid in the backup and is not on
      // the till now.
      if (unpaid || !backup_unpaid) continue;
      collected = TRY(backup_has(backup, there,
                                 "SELECT 1 FROM orders WHERE local_id = ?1 AND created_at = ?2 AND "
                                 "COALESCE(payment_status, '') = 'unpaid'",
                                 id, created_at));
      if (!collected) continue;
    }
    // The backup has the sale but not its money, so only payments grow. An order of 120,00 held
    // unpaid and collected since adds 1 payment and 12000 kurus, and nothing to sales.
    if (collected) {
      ++gap.payments;
      gap.payments_kurus += total;
    } else {
      ++gap.sales;
      gap.sales_kurus += total;
    }
    // A lacking sale that is still unpaid counts as a sale, but no method has taken money for it.
    if (unpaid) continue;
    // A sale on an account goes there with its whole total; its cash, card and meal card parts are
    // not looked at.
    if (st.get_int(7) != 0) {
      add_method(gap, "account", total);
      continue;
    }
    const std::int64_t cash = lira_to_kurus(st.get_double(4));
    const std::int64_t card = lira_to_kurus(st.get_double(5));
    const std::int64_t meal = lira_to_kurus(st.get_double(6));
    // With no parts recorded, the whole total goes to the order's single method. With parts, 50,00
    // in cash and 70,00 by card add 5000 to "nakit" and 7000 to "kart".
    if (cash + card + meal == 0) {
      add_method(gap, st.get_text_view(3), total);
      continue;
    }
    add_method(gap, "nakit", cash);
    add_method(gap, "kart", card);
    add_method(gap, "meal_card", meal);
  }
  return {};
}

// Checks closed on the till that the backup lacks or holds unclosed; the ids of those checks.
Result<std::set<std::int64_t>> closed_checks(db::Db& till, db::Db& backup, RestoreGap& gap) {
  const bool there = TRY(table_exists(backup, "sessions"));
  std::set<std::int64_t> lacking;
  auto st = TRY(till.query("SELECT local_id, opened_at, total FROM sessions WHERE status = 'closed'"));
  while (TRY(st.step())) {
    const std::int64_t id = st.get_int(0);
    if (TRY(backup_has(backup, there,
                       "SELECT 1 FROM sessions WHERE local_id = ?1 AND opened_at = ?2 AND status = 'closed'", id,
                       st.get_text(1))))
      continue;
    // Only the total is counted here. The split by method comes from the check's own payment rows
    // in check_payments; adding it here as well would count the money twice.
    lacking.insert(id);
    ++gap.sales;
    gap.sales_kurus += lira_to_kurus(st.get_double(2));
  }
  return lacking;
}

// Payments on checks the backup lacks: part of a sale counted above, or money of their own.
Status check_payments(db::Db& till, db::Db& backup, const std::set<std::int64_t>& sold, RestoreGap& gap) {
  const bool there = TRY(table_exists(backup, "session_payments"));
  auto st = TRY(till.query("SELECT id, created_at, session_local_id, method, amount FROM session_payments"));
  while (TRY(st.step())) {
    if (TRY(backup_has(backup, there, "SELECT 1 FROM session_payments WHERE id = ?1 AND created_at = ?2",
                       st.get_int(0), st.get_text(1))))
      continue;
    const std::int64_t amount = lira_to_kurus(st.get_double(4));
    // The total of a sold check already covers this payment, so only its method is added. Take a
    // check of 300,00 closed since the backup, which already holds a payment of 100,00 on it:
    // sales grow by 30000, but the methods only by the lacking 20000. The two sums therefore need
    // not agree.
    if (!sold.contains(st.get_int(2))) {
      ++gap.payments;
      gap.payments_kurus += amount;
    }
    add_method(gap, st.get_text_view(3), amount);
  }
  return {};
}

// amount_cents is an integer already in hundredths, so it skips the lira conversion the other
// readers need. Subtracting it leaves each method net: 500,00 of lacking cash sales and an 80,00
// cash refund give "nakit" 42000.
Status refunds(db::Db& till, db::Db& backup, RestoreGap& gap) {
  const bool there = TRY(table_exists(backup, "refunds"));
  auto st = TRY(till.query("SELECT local_id, created_at, amount_cents, method FROM refunds"));
  while (TRY(st.step())) {
    if (TRY(backup_has(backup, there, "SELECT 1 FROM refunds WHERE local_id = ?1 AND created_at = ?2", st.get_int(0),
                       st.get_text(1))))
      continue;
    ++gap.refunds;
    gap.refunds_kurus += st.get_int(2);
    add_method(gap, st.get_text_view(3), -st.get_int(2));
  }
  return {};
}

// A day the backup holds still open counts as a lacking close, since the lookup also asks for
// closed_at.
Status day_closes(db::Db& till, db::Db& backup, RestoreGap& gap) {
  const bool there = TRY(table_exists(backup, "day_sessions"));
  auto st = TRY(till.query("SELECT id, opened_at FROM day_sessions WHERE closed_at IS NOT NULL"));
  while (TRY(st.step())) {
    if (TRY(backup_has(backup, there,
                       "SELECT 1 FROM day_sessions WHERE id = ?1 AND opened_at = ?2 AND closed_at IS NOT NULL",
                       st.get_int(0), st.get_text(1))))
      continue;
    ++gap.closes;
  }
  return {};
}

// The methods as staff name them, in the order the drawer is counted; any other stored name as it is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMethodNames{{
    {"nakit", "nakit"},
    {"kart", "kart"},
    {"meal_card", "yemek kartı"},
    {"account", "cari hesap"},
    {"online", "online"},
}};

// A missing member, a non-integer number such as 12.5 or a document that is not an object reads as
// 0.
std::int64_t int_member(const Json& doc, const char* name) {
  if (!doc.is_object()) return 0;
  auto it = doc.find(name);
  return it != doc.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Whether a kind of row can be compared: the till's table has every column read, and the backup's, when it
// has the table at all, the columns it is looked up by. A database of another make is not compared.
Result<bool> comparable(db::Db& till, db::Db& backup, std::string_view table,
                        std::initializer_list<std::string_view> till_columns,
                        std::initializer_list<std::string_view> backup_columns) {
  if (!TRY(table_exists(till, table))) return false;
  for (auto column : till_columns)
    if (!TRY(has_column(till, table, column))) return false;
  // True although the backup has no such table: the reader then finds none of the till's rows
  // there and counts them as lacking.
  if (!TRY(table_exists(backup, table))) return true;
  for (auto column : backup_columns)
    if (!TRY(has_column(backup, table, column))) return false;
  return true;
}

}  // namespace

// A kind of row that cannot be compared leaves its counts at zero, so a zero can mean "not
// compared" as well as "nothing lacking".
Result<RestoreGap> restore_gap(db::Db& till, db::Db& backup) {
  RestoreGap gap;
  // payment_status is required of the till only; counter_sales checks for it in the backup itself.
  if (TRY(comparable(till, backup, "orders",
                     {"local_id", "created_at", "total", "payment_method", "cash_amount", "card_amount",
                      "meal_card_amount", "ar_account_id", "payment_status", "session_local_id", "source", "status"},
                     {"local_id", "created_at"})))
    TRY(counter_sales(till, backup, gap));
  // Stays empty when checks cannot be compared; each lacking payment then counts as money of its
  // own.
  std::set<std::int64_t> sold;
  if (TRY(comparable(till, backup, "sessions", {"local_id", "opened_at", "total", "status"},
                     {"local_id", "opened_at", "status"})))
    sold = TRY(closed_checks(till, backup, gap));
  if (TRY(comparable(till, backup, "session_payments", {"id", "created_at", "session_local_id", "method", "amount"},
                     {"id", "created_at"})))
    TRY(check_payments(till, backup, sold, gap));
  if (TRY(comparable(till, backup, "refunds", {"local_id", "created_at", "amount_cents", "method"},
                     {"local_id", "created_at"})))
    TRY(refunds(till, backup, gap));
  if (TRY(comparable(till, backup, "day_sessions", {"id", "opened_at", "closed_at"}, {"id", "opened_at", "closed_at"})))
    TRY(day_closes(till, backup, gap));
  // A lacking cash sale of 50,00 and a lacking cash refund of 50,00 cancel out, and staff should
  // not read a method with 0,00.
  std::erase_if(gap.by_method, [](const auto& entry) { return entry.second == 0; });
  return gap;
}

// Writes -1234567 as "-12.345,67". The sign is taken off in unsigned arithmetic because negating
// the lowest 64-bit value as signed would overflow.
std::string lira_text(std::int64_t kurus) {
  const bool negative = kurus < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(kurus) : static_cast<std::uint64_t>(kurus);
  std::string whole = std::to_string(magnitude / 100);
  // Works from the right, so a dot already inserted does not shift the places still to come:
  // "1234567" becomes "1234.567", then "1.234.567".
  for (std::size_t i = whole.size(); i > 3; i -= 3) whole.insert(i - 3, ".");
  return fmt::format("{}{},{:02}", negative ? "-" : "", whole, magnitude % 100);
}

// Names only the kinds with a count above zero, and is empty when nothing is lacking.
std::string restore_gap_text(const RestoreGap& gap) {
  std::string out;
  auto part = [&](std::string text) {
    if (!out.empty()) out += ", ";
    out += text;
  };
  if (gap.sales > 0) part(fmt::format("{} satış, {} TL", gap.sales, lira_text(gap.sales_kurus)));
  if (gap.payments > 0) part(fmt::format("{} ödeme, {} TL", gap.payments, lira_text(gap.payments_kurus)));
  if (gap.refunds > 0) part(fmt::format("{} iade, {} TL", gap.refunds, lira_text(gap.refunds_kurus)));
  if (gap.closes > 0) part(fmt::format("{} gün kapanışı", gap.closes));
  return out;
}

std::string restore_gap_methods_text(const RestoreGap& gap) {
  std::string out;
  auto part = [&](std::string_view name, std::int64_t kurus) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {} TL", name, lira_text(kurus));
  };
  for (const auto& [stored, name] : kMethodNames) {
    if (auto it = gap.by_method.find(std::string(stored)); it != gap.by_method.end()) part(name, it->second);
  }
  // The second pass adds the methods that have no display name, after the known ones. Totals of
  // 7000 "kart", 500 "diğer" and 42000 "nakit" read "nakit 420,00 TL, kart 70,00 TL, diğer 5,00
  // TL".
  for (const auto& [stored, kurus] : gap.by_method) {
    bool named = false;
    for (const auto& entry : kMethodNames) named = named || entry.first == stored;
    if (!named) part(stored, kurus);
  }
  return out;
}

// The keys must match those restore_gap_from_json reads, as a renamed one would silently come back
// as 0. Methods keep their stored names, which restore_gap_methods_text needs to find their
// display names.
Json restore_gap_json(const RestoreGap& gap) {
  Json methods = Json::object();
  for (const auto& [method, kurus] : gap.by_method) methods[method] = kurus;
  return Json{{"sales", gap.sales},         {"sales_kurus", gap.sales_kurus},     {"payments", gap.payments},
              {"payments_kurus", gap.payments_kurus}, {"refunds", gap.refunds}, {"refunds_kurus", gap.refunds_kurus},
              {"closes", gap.closes},       {"by_method", methods}};
}

// Never rejects a document: what is missing or of the wrong type stays zero, and by_method entries
// that are zero or not integers are dropped, keeping the rule restore_gap sets.
RestoreGap restore_gap_from_json(const Json& doc) {
  RestoreGap gap;
  gap.sales = int_member(doc, "sales");
  gap.sales_kurus = int_member(doc, "sales_kurus");
  gap.payments = int_member(doc, "payments");
  gap.payments_kurus = int_member(doc, "payments_kurus");
  gap.refunds = int_member(doc, "refunds");
  gap.refunds_kurus = int_member(doc, "refunds_kurus");
  gap.closes = int_member(doc, "closes");
  if (doc.is_object()) {
    if (auto it = doc.find("by_method"); it != doc.end() && it->is_object()) {
      for (auto m = it->begin(); m != it->end(); ++m) {
        if (m.value().is_number_integer() && m.value().get<std::int64_t>() != 0)
          gap.by_method[m.key()] = m.value().get<std::int64_t>();
      }
    }
  }
  return gap;
}

}  // namespace morvika::pos
