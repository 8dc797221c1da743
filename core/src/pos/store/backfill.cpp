/*
 * Finds state changes in the local tables that have neither a matching outbox row nor an
 * acknowledgement, and queues them. The passes share one pattern: a SELECT with two NOT EXISTS
 * tests, its rows read completely into a vector, then a key and a payload for each row handed to
 * `queue`. Void, paid, written-off and merged use a fixed acknowledgement name. Amendments,
 * transfers and reopenings can happen repeatedly, so theirs ends in the revision number and a new
 * revision is looked at afresh. One window start and one counter run through all passes.
 */
#include "pos/store/backfill.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "pos/store/columns.hpp"
#include "pos/store/outbox.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Seven days: 7 * 86,400 s = 604,800 s. The passes measure it against different columns: creation
// for voided and amended orders, payment for paid ones, closing for written-off and merged checks,
// opening for transferred and reopened ones.
constexpr std::chrono::seconds kWindow{604'800};

// JSON cannot carry NaN or infinity; null stands in for them.
Json number(double v) {
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// A missing amount stays null in the payload, so it can be told apart from a real 0.
Json number(const std::optional<double>& v) {
  return v ? number(*v) : Json(nullptr);
}

// Keeps a NULL column distinct from an empty text.
Json text_or_null(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// One missing outbox row, ready to be written.
struct Heal {
  // Both views point at string literals in the calls to `queue`, so they outlive the temporary
  // that holds them. A view of a local string would need the same care.
  std::string_view entity_type;
  std::string_view operation;
  std::int64_t local_id = 0;
  // The same value also stands in the payload as `idempotency_key`; the two must agree.
  std::string key;
  Json payload;
  // The name the pass's SELECT looks for in `sync_acks`. It can be narrower than `operation`:
  // "order.status" is acknowledged as "order.status.void", "order.update" at revision 3 as
  // "order.update.rev3".
  std::string ack_operation;
};

// Queues the row and records its acknowledgement. A failed write leaves neither, so the change is found
// again next time; a failed acknowledgement leaves the row, whose key the next run derives again.
void queue(db::Db& db, const Heal& h, std::uint64_t& count) {
  // Returns before the acknowledgement is written: an acknowledgement without its row would hide
  // the change from later runs.
  if (!outbox_enqueue(db, h.entity_type, h.local_id, h.operation, to_text(h.payload), h.key)) return;
  (void)sync_ack_upsert(db, h.entity_type, h.local_id, h.ack_operation);
  // Counted even when the acknowledgement failed, since the outbox write succeeded.
  ++count;
}

// Other status changes share the operation 'order.status', so the queue test also has to look into
// the payload text. The pattern needs a quote directly before `status`, so `"queue_status":"void"`
// alone does not match it, and it expects no space after the colon. The window counts from the
// order's creation: an order created eight days ago and voided today is not selected.
Status voided_orders(db::Db& db, const std::string& since, std::uint64_t& count) {
  auto st = TRY(db.query(
      "SELECT o.local_id FROM orders o\n"
      " WHERE o.status = 'void' AND o.session_local_id IS NOT NULL AND o.created_at >= ?1\n"
      "   AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
      "                    WHERE q.entity_type = 'order' AND q.entity_local_id = o.local_id\n"
      "                      AND q.operation = 'order.status' AND q.payload_json LIKE '%\"status\":\"void\"%')\n"
      "   AND NOT EXISTS (SELECT 1 FROM sync_acks a\n"
      "                    WHERE a.entity_type = 'order' AND a.entity_local_id = o.local_id\n"
      "                      AND a.operation = 'order.status.void')",
      since));
  // The statement is read to its end before anything is queued, because its subqueries read the
  // same tables that `queue` writes to.
  std::vector<std::int64_t> ids;
  while (TRY(st.step())) ids.push_back(TRY(columns::i64(st, 0)));

  for (std::int64_t id : ids) {
    // Only the order id varies here, so a run after a failed acknowledgement arrives at the same
    // key.
    std::string key = derive_idempotency_key("order.status.void", id, "");
    // Copies `key` into the payload, which is why this must come before the call that moves `key`
    // away.
    Json payload = {{"idempotency_key", key}, {"order_local_id", id}, {"queue_status", "void"}, {"status", "void"}};
    queue(db, {"order", "order.status", id, std::move(key), std::move(payload), "order.status.void"}, count);
  }
  return {};
}

// One 'order.mark_paid' row or acknowledgement is enough to leave the order out, whether or not
// that row has been synced. Orders need no session here, unlike in the void pass.
Status paid_orders(db::Db& db, const std::string& since, std::uint64_t& count) {
  auto st =
      TRY(db.query("SELECT o.local_id, o.paid_at, o.day, o.payment_method, o.cash_amount, o.card_amount,\n"
                   "       o.meal_card_amount, o.meal_card_provider, o.total FROM orders o\n"
                   " WHERE o.paid_at IS NOT NULL AND o.paid_at >= ?1\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
                   "                    WHERE q.entity_type = 'order' AND q.entity_local_id = o.local_id\n"
                   "                      AND q.operation = 'order.mark_paid')\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_acks a\n"
                   "                    WHERE a.entity_type = 'order' AND a.entity_local_id = o.local_id\n"
                   "                      AND a.operation = 'order.mark_paid')",
                   since));
  // Only the id and the payment time must be present; the SELECT already excludes a NULL
  // `paid_at`. The other columns may be NULL and then reach the payload as null.
  struct Row {
    std::int64_t id;
    std::string paid_at;
    std::optional<std::string> day;
    std::optional<std::string> method;
    std::optional<double> cash, card, meal;
    std::optional<std::string> provider;
    std::optional<double> total;
  };
  std::vector<Row> rows;
  // Values are matched by position only, so the SELECT list, these reads and the fields of `Row`
  // must keep one order. A column of the wrong type ends the pass here, before it has queued
  // anything.
  while (TRY(st.step()))
    rows.push_back({TRY(columns::i64(st, 0)), TRY(columns::text(st, 1)), TRY(columns::opt_text(st, 2)),
                    TRY(columns::opt_text(st, 3)), TRY(columns::opt_f64(st, 4)), TRY(columns::opt_f64(st, 5)),
                    TRY(columns::opt_f64(st, 6)), TRY(columns::opt_text(st, 7)), TRY(columns::opt_f64(st, 8))});

  for (const Row& r : rows) {
    // The payment time is part of the key, which ties it to this payment and not just to the
    // order.
    std::string key = derive_idempotency_key("order.mark_paid", r.id, r.paid_at);
    // Marking paid always stamps the day as well; should a row lack it, the cloud still learns of the payment.
    // How the money came in goes with it, as the collection's own row carries it.
    Json payload = {{"card_amount", number(r.card)},
                    {"cash_amount", number(r.cash)},
                    {"day", text_or_null(r.day)},
                    {"idempotency_key", key},
                    {"meal_card_amount", number(r.meal)},
                    {"meal_card_provider", text_or_null(r.provider)},
                    {"order_local_id", r.id},
                    {"payment_method", text_or_null(r.method)},
                    {"total", number(r.total)}};
    queue(db, {"order", "order.mark_paid", r.id, std::move(key), std::move(payload), "order.mark_paid"}, count);
  }
  return {};
}

// `write_off_reason` goes through COALESCE because `columns::text` refuses NULL. The approver's
// name comes from a subquery that yields NULL when no staff row matches, so it is read as
// optional. A NULL `total` is refused and ends the pass with an error.
Status written_off_checks(db::Db& db, const std::string& since, std::uint64_t& count) {
  auto st =
      TRY(db.query("SELECT s.local_id, s.total, COALESCE(s.write_off_reason, ''),\n"
                   "       (SELECT st.name FROM staff st WHERE st.id = s.written_off_approved_by), s.closed_at\n"
                   "  FROM sessions s\n"
                   " WHERE s.status = 'written_off' AND s.closed_at IS NOT NULL AND s.closed_at >= ?1\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
                   "                    WHERE q.entity_type = 'session' AND q.entity_local_id = s.local_id\n"
                   "                      AND q.operation = 'session.write_off')\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_acks a\n"
                   "                    WHERE a.entity_type = 'session' AND a.entity_local_id = s.local_id\n"
                   "                      AND a.operation = 'session.write_off')",
                   since));
  struct Row {
    std::int64_t id;
    double total;
    std::string reason;
    std::optional<std::string> approved_by_name;
    std::string closed_at;
  };
  std::vector<Row> rows;
  while (TRY(st.step())) {
    rows.push_back({TRY(columns::i64(st, 0)), TRY(columns::f64(st, 1)), TRY(columns::text(st, 2)),
                    TRY(columns::opt_text(st, 3)), TRY(columns::text(st, 4))});
  }

  for (const Row& r : rows) {
    // The loss is what the check should have brought in and did not; an unreadable sum counts as nothing
    // collected rather than holding back the write-off itself.
    auto collected_read = db.query_value<double>(
        "SELECT COALESCE(SUM(amount), 0) FROM session_payments WHERE session_local_id = ?1", r.id);
    double collected = collected_read && *collected_read ? **collected_read : 0.0;
    // A check of 250 with 100.50 collected gives a loss of 149.50. With 260 collected the
    // difference is -10 and the loss 0, never negative. Multiplying by 100, rounding and dividing
    // again removes the binary residue of the subtraction beyond two decimals.
    double loss = std::round(std::max(r.total - collected, 0.0) * 100.0) / 100.0;

    // Uses the closing time as read from the row, so a repeated run over the unchanged check
    // derives the same key.
    std::string key = derive_idempotency_key("session.write_off", r.id, r.closed_at);
    Json payload = {{"approved_by_name", text_or_null(r.approved_by_name)},
                    {"collected", number(collected)},
                    {"idempotency_key", key},
                    {"local_session_id", r.id},
                    {"loss", number(loss)},
                    {"reason", r.reason},
                    {"total", number(r.total)}};
    queue(db, {"session", "session.write_off", r.id, std::move(key), std::move(payload), "session.write_off"}, count);
  }
  return {};
}

// A merged check does not name its target, so the target is read backwards from the orders. If an
// order has `merged_from_session_id` 12 and `session_local_id` 7, check 12 went into check 7.
// LIMIT 1 takes any such order, which relies on them all sitting on the same check.
Status merged_checks(db::Db& db, const std::string& since, std::uint64_t& count) {
  auto st = TRY(
      db.query("SELECT s.local_id,\n"
               "       (SELECT o.session_local_id FROM orders o WHERE o.merged_from_session_id = s.local_id LIMIT 1),\n"
               "       s.closed_at\n"
               "  FROM sessions s\n"
               " WHERE s.status = 'merged' AND s.closed_at IS NOT NULL AND s.closed_at >= ?1\n"
               "   AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
               "                    WHERE q.entity_type = 'session' AND q.entity_local_id = s.local_id\n"
               "                      AND q.operation = 'session.merge')\n"
               "   AND NOT EXISTS (SELECT 1 FROM sync_acks a\n"
               "                    WHERE a.entity_type = 'session' AND a.entity_local_id = s.local_id\n"
               "                      AND a.operation = 'session.merge')",
               since));
  struct Row {
    std::int64_t id;
    // Empty when no order names this check as its origin, or when the order found has no session.
    std::optional<std::int64_t> target;
    std::string closed_at;
  };
  std::vector<Row> rows;
  while (TRY(st.step()))
    rows.push_back({TRY(columns::i64(st, 0)), TRY(columns::opt_i64(st, 1)), TRY(columns::text(st, 2))});

  for (const Row& r : rows) {
    // Without an order pointing back the target is unknown; the check is looked at again next run.
    if (!r.target) continue;
    std::string key = derive_idempotency_key("session.merge", r.id, r.closed_at);
    Json payload = {{"idempotency_key", key}, {"local_session_id", r.id}, {"target_local_session_id", *r.target}};
    queue(db, {"session", "session.merge", r.id, std::move(key), std::move(payload), "session.merge"}, count);
  }
  return {};
}

// Only an unsynced 'order.update' row holds an order back; one already synced says nothing about
// later revisions. An order at revision 3 with an acknowledgement for revision 2 and no waiting
// row is therefore selected. In SQL `||` binds tighter than `=`, so the comparison is with the
// whole text 'order.update.rev3'.
Status amended_orders(db::Db& db, const std::string& since, std::uint64_t& count) {
  auto st =
      TRY(db.query("SELECT o.local_id, o.updated_rev FROM orders o\n"
                   " WHERE o.updated_rev > 0 AND o.created_at >= ?1\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
                   "                    WHERE q.entity_type = 'order' AND q.entity_local_id = o.local_id\n"
                   "                      AND q.operation = 'order.update' AND q.synced_at IS NULL)\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_acks a\n"
                   "                    WHERE a.entity_type = 'order' AND a.entity_local_id = o.local_id\n"
                   "                      AND a.operation = 'order.update.rev' || o.updated_rev)",
                   since));
  // Holds ids and revisions only; the contents are read per order below, once this SELECT has
  // finished.
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;
  while (TRY(st.step())) rows.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::i64(st, 1)));

  for (auto [id, rev] : rows) {
    auto order =
        TRY(db.query("SELECT subtotal, total, customer_name, customer_note, payment_method,\n"
                     "       cash_amount, card_amount, meal_card_amount, meal_card_provider\n"
                     "  FROM orders WHERE local_id = ?1",
                     id));
    // An order that no longer exists is passed over; a failed read ends the pass, and rows it has
    // already queued stay.
    if (!TRY(order.step())) continue;
    // Both sums are required: a NULL here is an error, while the customer and payment columns may
    // be NULL.
    double subtotal = TRY(columns::f64(order, 0));
    double total = TRY(columns::f64(order, 1));
    auto customer_name = TRY(columns::opt_text(order, 2));
    auto customer_note = TRY(columns::opt_text(order, 3));
    auto payment_method = TRY(columns::opt_text(order, 4));
    auto cash_amount = TRY(columns::opt_f64(order, 5));
    auto card_amount = TRY(columns::opt_f64(order, 6));
    auto meal_card_amount = TRY(columns::opt_f64(order, 7));
    auto meal_card_provider = TRY(columns::opt_text(order, 8));

    // The revision makes the key differ between amendments of one order, yet stay the same when
    // one revision is tried again.
    std::string key = derive_idempotency_key("order.update", id, std::to_string(rev));
    // Carries the order's current values, not the difference from the previous revision. If
    // revisions 1 to 3 were all missed, a single row for revision 3 is queued.
    Json payload = {{"card_amount", number(card_amount)},
                    {"cash_amount", number(cash_amount)},
                    {"customer_name", text_or_null(customer_name)},
                    {"customer_note", text_or_null(customer_note)},
                    {"idempotency_key", key},
                    {"meal_card_amount", number(meal_card_amount)},
                    {"meal_card_provider", text_or_null(meal_card_provider)},
                    {"order_local_id", id},
                    {"payment_method", text_or_null(payment_method)},
                    {"rev", rev},
                    {"subtotal", number(subtotal)},
                    {"total", number(total)}};
    // Has to spell the name exactly as the SELECT joins it, or the order would be found again once
    // its row has synced.
    queue(db, {"order", "order.update", id, std::move(key), std::move(payload), fmt::format("order.update.rev{}", rev)},
          count);
  }
  return {};
}

// Looks at open checks only, and sends the table the check is on now. After two missed moves one
// row with revision 2 and the last table is queued; the table in between is not reported.
Status transferred_checks(db::Db& db, const std::string& since, std::uint64_t& count) {
  auto st =
      TRY(db.query("SELECT s.local_id, s.transfer_rev, s.table_id FROM sessions s\n"
                   " WHERE s.transfer_rev > 0 AND s.status = 'open' AND s.opened_at >= ?1\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
                   "                    WHERE q.entity_type = 'session' AND q.entity_local_id = s.local_id\n"
                   "                      AND q.operation = 'session.transfer' AND q.synced_at IS NULL)\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_acks a\n"
                   "                    WHERE a.entity_type = 'session' AND a.entity_local_id = s.local_id\n"
                   "                      AND a.operation = 'session.transfer.rev' || s.transfer_rev)",
                   since));
  struct Row {
    std::int64_t id;
    std::int64_t rev;
    // Read as required, so a check without a table ends the pass with an error.
    std::int64_t table_id;
  };
  std::vector<Row> rows;
  while (TRY(st.step())) rows.push_back({TRY(columns::i64(st, 0)), TRY(columns::i64(st, 1)), TRY(columns::i64(st, 2))});

  for (const Row& r : rows) {
    // Keyed by revision rather than by table, so moving back to an earlier table still gives a new
    // key.
    std::string key = derive_idempotency_key("session.transfer", r.id, std::to_string(r.rev));
    Json payload = {{"idempotency_key", key}, {"local_session_id", r.id}, {"rev", r.rev}, {"table_id", r.table_id}};
    queue(db,
          {"session", "session.transfer", r.id, std::move(key), std::move(payload),
           fmt::format("session.transfer.rev{}", r.rev)},
          count);
  }
  return {};
}

// A check that has been closed again is no longer selected. Several missed reopenings give one row
// with the latest revision, and an unsynced 'session.reopen' row holds the check back until it has
// synced.
Status reopened_checks(db::Db& db, const std::string& since, std::uint64_t& count) {
  auto st =
      TRY(db.query("SELECT s.local_id, s.reopen_rev FROM sessions s\n"
                   " WHERE s.reopen_rev > 0 AND s.status = 'open' AND s.opened_at >= ?1\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
                   "                    WHERE q.entity_type = 'session' AND q.entity_local_id = s.local_id\n"
                   "                      AND q.operation = 'session.reopen' AND q.synced_at IS NULL)\n"
                   "   AND NOT EXISTS (SELECT 1 FROM sync_acks a\n"
                   "                    WHERE a.entity_type = 'session' AND a.entity_local_id = s.local_id\n"
                   "                      AND a.operation = 'session.reopen.rev' || s.reopen_rev)",
                   since));
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;
  while (TRY(st.step())) rows.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::i64(st, 1)));

  for (auto [id, rev] : rows) {
    std::string key = derive_idempotency_key("session.reopen", id, std::to_string(rev));
    // The revision is the only state sent; the reopening itself is expressed by the operation.
    Json payload = {{"idempotency_key", key}, {"local_session_id", id}, {"rev", rev}};
    queue(
        db,
        {"session", "session.reopen", id, std::move(key), std::move(payload), fmt::format("session.reopen.rev{}", rev)},
        count);
  }
  return {};
}

}  // namespace

// The SELECTs compare this text with stored timestamps, so it has to be in the same form as those
// columns.
std::string backfill_window_start() {
  return format_store(now() - kWindow);
}

Result<std::uint64_t> backfill_missing_state_outbox(db::Db& db) {
  // Taken once, so that all passes work with the same window even if the run takes a while.
  const std::string since = backfill_window_start();
  std::uint64_t count = 0;
  // Rows are queued in the order of these calls: for an order both voided and amended, the void is
  // written before the update.
  TRY(voided_orders(db, since, count));
  TRY(paid_orders(db, since, count));
  TRY(written_off_checks(db, since, count));
  TRY(merged_checks(db, since, count));
  TRY(amended_orders(db, since, count));
  TRY(transferred_checks(db, since, count));
  TRY(reopened_checks(db, since, count));
  return count;
}

}  // namespace morvika::pos
