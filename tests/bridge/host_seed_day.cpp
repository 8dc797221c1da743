/*
 * Writes day and shift rows directly where a test must choose the time, and leaves numbering,
 * closing, pricing, saving and reading back to the store. seed_closed_day needs that no day is
 * open, while seed_shift needs an open day and no open shift. Opening floats come in as lira and
 * are stored as cents.
 */
#include "bridge/host_seed_day.hpp"

#include <fmt/format.h>

#include "pos/counter/counter_sale.hpp"
#include "pos/day/day_close.hpp"
#include "pos/day/day_session.hpp"
#include "pos/records/inputs.hpp"
#include "pos/shift/shift.hpp"
#include "pos/store/meta.hpp"
#include "util/ids.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"

namespace morvika::bridge {
namespace {

// A time the test chose, in the store's one written form; `fallback` when the key is absent.
Result<std::string> stored_time(const Json& b, std::string_view key, std::optional<std::string> fallback = {}) {
  auto it = b.find(key);
  // Only a missing key takes the fallback; a null or a number that is present is an error even
  // when there is one.
  if (it == b.end() && fallback) return *fallback;
  if (it == b.end() || !it->is_string()) return fail("`{}` bir RFC 3339 zamani olmali", key);
  SysTime t = TRY(parse_rfc3339(it->get<std::string>()).with_context([&] {
    return fmt::format("`{}` bir RFC 3339 zamani olmali", key);
  }));
  return format_store(t);
}

// A missing amount is 0 and an explicit 0 is accepted, so a float or a cash count can be left out.
Result<double> amount(const Json& b, std::string_view key) {
  auto it = b.find(key);
  if (it == b.end()) return 0.0;
  if (!it->is_number() || it->get<double>() < 0.0) return fail("`{}` 0 ya da daha buyuk bir sayi olmali", key);
  return it->get<double>();
}

}  // namespace

Result<OJson> seed_closed_day(db::Db& db, const Json& b) {
  if (!b.is_object()) return fail("govde bir nesne olmali");
  // day_close below is given no day id, so the row inserted here has to be the one open day.
  if (TRY(pos::day_current(db))) return fail("zaten acik bir gun var");
  std::string opened_at = TRY(stored_time(b, "opened_at"));
  std::string closed_at = TRY(stored_time(b, "closed_at"));
  // Both strings come from format_store, so comparing the text stands in for comparing the times.
  // Equal times pass.
  if (closed_at < opened_at) return fail("`closed_at` `opened_at` oncesinde olamaz");
  std::int64_t z_no = TRY(pos::day_next_z_no(db));
  TRY(db.run("INSERT INTO day_sessions(z_no, opened_at, opening_float_cents, note) VALUES(?1, ?2, ?3, NULL)", z_no,
             opened_at, lira_to_kurus(TRY(amount(b, "opening_float")))));
  pos::DaySession closed =
      TRY(pos::day_close(db, std::nullopt, false, std::nullopt, std::nullopt, TRY(amount(b, "counted_cash"))));
  // The chosen time goes in only after the store's close has run, replacing the time on the row
  // and leaving the rest of the close as it was. `closed` was read before this update, so the
  // answer is fetched again.
  TRY(db.run("UPDATE day_sessions SET closed_at = ?2 WHERE id = ?1", closed.id, closed_at));
  return write_record(TRY(pos::day_get(db, closed.id)));
}

Result<OJson> seed_sale(db::Db& db, const Json& b) {
  auto input = TRY(read_record<pos::CreateOrderInput>(b));
  // No PIN is supplied, so the sale is priced as one without an approval.
  auto none = pos::PinCheck::unverified(pos::PinQuery::approval(std::nullopt));
  pos::PricedCounterSale priced = TRY(pos::counter_sale_price(db, input, none));
  // A new uuid is made for each call, so seeding the same body twice does not reuse one.
  return OJson(TRY(pos::counter_sale_save(db, input, priced, new_uuid_string())));
}

Result<OJson> seed_shift(db::Db& db, const Json& b) {
  if (!b.is_object()) return fail("govde bir nesne olmali");
  auto day = TRY(pos::day_current(db));
  if (!day) return fail("acik gun yok");
  if (TRY(pos::shift_current(db))) return fail("zaten acik bir vardiya var");
  std::string opened_at = TRY(stored_time(b, "opened_at", now_store()));
  std::optional<std::int64_t> staff_id = pos::active_staff_id_get(db);
  // An integer `staff_id` replaces the logged-in cashier; any other value is ignored. With
  // neither, the shift is stored with no cashier.
  if (auto it = b.find("staff_id"); it != b.end() && it->is_number_integer()) staff_id = it->get<std::int64_t>();
  TRY(db.run("INSERT INTO shifts(day_session_id, staff_id, opened_at, opening_float_cents) VALUES(?1, ?2, ?3, ?4)",
             day->id, staff_id, opened_at, lira_to_kurus(TRY(amount(b, "opening_float")))));
  return write_record(TRY(pos::shift_get(db, db.last_insert_rowid())));
}

Result<OJson> seed_reopen_day(db::Db& db, const Json& b) {
  // A body that is not an object yields end() and so shares the missing-id error, before anything
  // is dereferenced.
  auto id = b.is_object() ? b.find("id") : b.end();
  if (id == b.end() || !id->is_number_integer()) return fail("`id` gerekli");
  // The `z_no` column is left alone, so the day keeps its number when it is open again.
  TRY(db.run("UPDATE day_sessions SET closed_at = NULL, z_snapshot_json = NULL WHERE id = ?1",
             id->get<std::int64_t>()));
  return write_record(TRY(pos::day_get(db, id->get<std::int64_t>())));
}

}  // namespace morvika::bridge
