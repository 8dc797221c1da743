// The host's seed of a finished business day as the reports read it: counter sales (with their refunds),
// staff meals and complimentary records, closed and written-off table checks with their payments and tips,
// and stock booked as waste. The rows carry the columns the sale, refund and check commands write, at the
// local times the test names on the day it names, so that a report page can be tested on any date without
// waiting for the clock.
#include "bridge/host_seed_sales.hpp"

#include "pos/day/business_day.hpp"
#include "pos/orders/order_numbering.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/ids.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::bridge {
namespace {

// The seeded day in two forms: `day` is the key text written to the day columns, and `midnight` is
// the instant that day begins in the tenant's time zone. Every time taken from the body is an
// offset from that instant.
struct DayClock {
  std::string day;
  std::chrono::sys_seconds midnight;

  // "HH:MM" on the seeded day, local time, in the store form.
  Result<std::string> at(const Json& o, std::string_view key, std::string_view fallback) const {
    // An empty fallback would make the key required, because empty text fails the length test
    // below.
    std::string text = fallback.empty() ? std::string() : std::string(fallback);
    if (auto it = o.find(key); it != o.end()) {
      if (!it->is_string()) return fail("`{}` \"SS:DD\" olmali", key);
      text = it->get<std::string>();
    }
    int hours = 0;
    int minutes = 0;
    // Length and colon are tested first because sscanf alone would take "9:5". The lower bounds
    // count too: "-1:30" has the right length and colon, and %2d reads its sign, so only the range
    // test refuses it.
    if (text.size() != 5 || text[2] != ':' || std::sscanf(text.c_str(), "%2d:%2d", &hours, &minutes) != 2 ||
        hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
      return fail("`{}` \"SS:DD\" olmali: {}", key, text);
    // With midnight at 21:00 UTC of the day before (a UTC+3 zone), "13:30" adds 13 hours and 30
    // minutes and gives 10:30 UTC on the day itself.
    return format_store(midnight + std::chrono::hours(hours) + std::chrono::minutes(minutes));
  }
};

// Wrong types are read as absent, which becomes NULL in the optional columns and the "gerekli"
// error for `day`.
std::optional<std::string> text_or_none(const Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only JSON integers count: 5 is an id, while 5.0 or "5" gives none and the column stays NULL.
std::optional<std::int64_t> id_or_none(const Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The empty list is static because a reference is returned and must outlive the call. A missing
// key or a value that is not an array therefore just gives a loop with no turns.
const Json& list_of(const Json& o, std::string_view key) {
  static const Json empty = Json::array();
  auto it = o.find(key);
  return it != o.end() && it->is_array() ? *it : empty;
}

// Counter orders and check orders both draw from here with the same arguments, so they share one
// run of numbers. Call it inside the transaction that seed_sales_day opens.
Result<std::string> next_reference(db::Db& db) {
  std::int64_t number = TRY(pos::next_order_no_in_tx(db, 0));
  return pos::order_local_ref_format(TRY(pos::device_prefix_get(db)), number);
}

// The lines of an order; answers their sum.
Result<double> insert_lines(db::Db& db, std::int64_t order_id, const Json& lines) {
  double total = 0;
  for (const Json& l : lines) {
    std::int64_t qty = l.value("qty", std::int64_t{1});
    // The unit price is rounded before it is multiplied, so the line agrees with the price stored
    // beside it: 3.333 becomes 3.33, and three of them make 9.99, not 10.00.
    double price = round2(l.value("price", 0.0));
    double line_total = round2(price * static_cast<double>(qty));
    // `cost_cents` is taken as whole cents, unlike `price`, which is in lira.
    TRY(
        db.run("INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, line_total, "
               "status, business_id, cost_cents) VALUES(?1, ?2, ?3, ?4, ?5, ?6, 'sent', ?7, ?8)",
               order_id, id_or_none(l, "menu_item_id"), l.value("name", std::string("Ürün")), qty, price, line_total,
               l.value("business_id", std::int64_t{1}), l.value("cost_cents", std::int64_t{0})));
    total += line_total;
  }
  // Sums of doubles can drift (0.1 + 0.2 is not exactly 0.3), so the total is rounded once more
  // before it is stored and used as a default payment.
  return round2(total);
}

// A counter sale ("counter" or "paket"), a staff meal ("personel") or a complimentary record ("bedelsiz").
Result<std::int64_t> insert_order(db::Db& db, const DayClock& clock, const Json& o) {
  std::string source = o.value("source", std::string("counter"));
  bool sale = source == "counter" || source == "paket";
  if (!sale && source != "personel" && source != "bedelsiz") return fail("bilinmeyen kaynak: {}", source);
  std::string created_at = TRY(clock.at(o, "time", "12:00"));
  std::string reference = TRY(next_reference(db));
  // Only sales get a queue number and a payment method. For staff meals and complimentary records
  // both stay NULL, and so do the three payment amounts further down.
  std::optional<std::int64_t> queue_no;
  std::optional<std::string> method;
  if (sale) {
    queue_no = o.value("queue_no", std::int64_t{1});
    method = o.value("method", std::string("nakit"));
  }
  // The totals are missing from this insert because the lines need the order's id first; the
  // update below fills them in. Session and table are 0, as the order belongs to no check.
  TRY(
      db.run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, "
             "customer_note, created_at, payment_method, queue_status, day, queue_no, uid, staff_id, "
             "meal_card_provider) VALUES(0, 0, 0, ?1, 'sent', ?2, ?3, ?4, ?5, 'teslim', ?6, ?7, ?8, ?9, ?10)",
             reference, source, text_or_none(o, "note"), created_at, method, clock.day, queue_no, new_uuid_string(),
             id_or_none(o, "staff_id"), text_or_none(o, "provider")));
  // Read this before insert_lines, whose own inserts change the last row id.
  std::int64_t id = db.last_insert_rowid();
  double total = TRY(insert_lines(db, id, list_of(o, "lines")));
  // A split payment names its parts; a single method is paid whole in it.
  std::optional<double> cash;
  std::optional<double> card;
  std::optional<double> meal;
  // An empty method matches none of these branches. The parts of a split are stored as the test
  // gives them, so a total of 100 needs, say, `cash` 60 and `card` 40; a part left out is 0.
  if (method == "parcali") {
    cash = round2(o.value("cash", 0.0));
    card = round2(o.value("card", 0.0));
  } else if (method == "nakit") {
    cash = total;
  } else if (method == "kart") {
    card = total;
  } else if (method == "meal_card") {
    meal = total;
  }
  TRY(
      db.run("UPDATE orders SET subtotal = ?2, total = ?2, cash_amount = ?3, card_amount = ?4, meal_card_amount = ?5 "
             "WHERE local_id = ?1",
             id, total, cash, card, meal));
  // A refund with no fields returns the whole order the way it was paid: for a sale of 80 lira by
  // "kart" it books 8000 cents, "kart", "full", at 13:00. A partial refund has to name its `scope`
  // as well as its amount. The order's own totals are not changed.
  for (const Json& r : list_of(o, "refunds")) {
    TRY(
        db.run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, reason, scope, provider) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
               id, clock.day, TRY(clock.at(r, "time", "13:00")), lira_to_kurus(r.value("amount", total)),
               r.value("method", method.value_or("nakit")), text_or_none(r, "reason"),
               r.value("scope", std::string("full")), text_or_none(r, "provider")));
  }
  return id;
}

// A closed check with its order, payments and tip, or a written-off one ("write_off" names the reason).
Result<std::int64_t> insert_check(db::Db& db, const DayClock& clock, const Json& c) {
  std::string table_no = c.value("table_no", std::string("1"));
  std::int64_t table_id = c.value("table_id", std::int64_t{1});
  // Several checks may sit at one table, so an existing row is kept as it is. The session stores
  // its own copy of `table_no` either way.
  TRY(db.run("INSERT OR IGNORE INTO tables(id, table_no, updated_at) VALUES(?1, ?2, ?3)", table_id, table_no,
             now_store()));
  // This one value decides the status, the stored reason and, further down, whether the payments
  // are marked as part of a close.
  std::optional<std::string> write_off = text_or_none(c, "write_off");
  TRY(
      db.run("INSERT INTO sessions(table_id, table_no, status, guest_count, opened_at, closed_at, settled_day, tip, "
             "closed_by_staff_id, write_off_reason) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
             table_id, table_no, write_off ? "written_off" : "closed", c.value("guests", std::int64_t{2}),
             TRY(clock.at(c, "opened", "12:00")), TRY(clock.at(c, "closed", "13:00")), clock.day,
             round2(c.value("tip", 0.0)), id_or_none(c, "closed_by"), write_off));
  // Taken before the order is inserted, since the order and its payments both refer to this
  // session.
  std::int64_t session = db.last_insert_rowid();
  std::string reference = TRY(next_reference(db));
  // The order is dated at the check's opening and credited to the staff member who closed it.
  TRY(
      db.run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, "
             "created_at, uid, staff_id) VALUES(?1, ?2, 0, ?3, 'sent', 'pos', ?4, ?5, ?6)",
             session, table_id, reference, TRY(clock.at(c, "opened", "12:00")), new_uuid_string(),
             id_or_none(c, "closed_by")));
  std::int64_t order = db.last_insert_rowid();
  double total = TRY(insert_lines(db, order, list_of(c, "lines")));
  // The lines hang on the order, so the sum is known only now. The order and its session must
  // carry the same figure.
  TRY(db.run("UPDATE orders SET subtotal = ?2, total = ?2 WHERE local_id = ?1", order, total));
  TRY(db.run("UPDATE sessions SET subtotal = ?2, total = ?2 WHERE local_id = ?1", session, total));
  // A closed check's payments are its close's, which a reopen undoes; a written-off one's were taken before.
  std::optional<std::string> close_entry;
  if (!write_off) close_entry = "close";
  // A payment without an `amount` covers the whole check, so a split needs an amount on every
  // part. Its `tip` is stored apart from the check's `tip`; neither is worked out from the other.
  for (const Json& p : list_of(c, "payments")) {
    TRY(
        db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, "
               "meal_card_provider, needs_verify, close_entry, tip_amount) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
               session, p.value("method", std::string("nakit")), round2(p.value("amount", total)),
               TRY(clock.at(c, "closed", "13:00")), clock.day, text_or_none(p, "provider"),
               p.value("verify", false) ? 1 : 0, close_entry, round2(p.value("tip", 0.0))));
  }
  return session;
}

// A stock item and the quantity of it booked as waste.
Status insert_waste(db::Db& db, const DayClock& clock, const Json& w) {
  // Each waste entry makes a stock item of its own, even when a name repeats. Cost arrives in lira
  // and is stored in cents, so 12.50 becomes 1250.
  TRY(db.run("INSERT INTO stock_items(name, unit, qty_on_hand, unit_cost_cents, updated_at) VALUES(?1, ?2, 0, ?3, ?4)",
             w.value("name", std::string("Malzeme")), w.value("unit", std::string("adet")),
             lira_to_kurus(w.value("unit_cost", 0.0)), now_store()));
  std::int64_t item = db.last_insert_rowid();
  // Stock that leaves is a negative delta: `qty` 3 is stored as -3. The item's `qty_on_hand` stays
  // at the 0 it was created with.
  TRY(db.run(
      "INSERT INTO stock_movements(uid, stock_item_id, delta, reason, created_at) VALUES(?1, ?2, ?3, 'waste', ?4)",
      new_uuid_string(), item, -w.value("qty", 1.0), TRY(clock.at(w, "time", "15:00"))));
  return {};
}

}  // namespace

// The body, the day and its midnight are all settled before the transaction begins, so a bad date
// fails without a write.
Result<OJson> seed_sales_day(db::Db& db, const Json& body) {
  if (!body.is_object()) return fail("govde bir nesne olmali");
  auto day_text = text_or_none(body, "day");
  if (!day_text) return fail("`day` gerekli (YYYY-AA-GG)");
  auto day = TRY(pos::parse_day_key(*day_text));
  // Midnight is looked up in the tenant's zone, not the machine's, and may not exist for a day,
  // hence the check.
  auto midnight = pos::tenant_tz_get().local_midnight(day);
  if (!midnight) return fail("gun yerel saate cevrilemedi: {}", *day_text);
  DayClock clock{*day_text, *midnight};

  // One transaction spans all three lists: a failing entry returns through TRY before the commit
  // is reached, so a day is never committed half seeded.
  auto tx = TRY(db.begin());
  OJson orders = OJson::array();
  OJson checks = OJson::array();
  for (const Json& o : list_of(body, "orders")) orders.push_back(TRY(insert_order(db, clock, o)));
  for (const Json& c : list_of(body, "checks")) checks.push_back(TRY(insert_check(db, clock, c)));
  for (const Json& w : list_of(body, "waste")) TRY(insert_waste(db, clock, w));
  TRY(tx.commit());
  // Ids come back in the order of the body's lists. Those under `orders` are order ids, those
  // under `checks` are session ids, and waste is not reported.
  return OJson{{"orders", orders}, {"checks", checks}};
}

}  // namespace morvika::bridge
