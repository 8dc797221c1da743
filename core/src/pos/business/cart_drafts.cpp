/*
 * Keeps the selling screen's baskets as rows that move between the states 'active' and 'parked'.
 * Saving writes the active row of a mode, parking inserts a parked row and removes the active one,
 * and resuming turns the parked row back into the active one. Saving, parking and resuming read
 * the row back through cart_draft_get, so the caller sees what was stored. That a mode has one
 * active basket rests on saving and resuming looking for one before they write, so another writer
 * must not come between.
 */
#include "pos/business/cart_drafts.hpp"

#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The order is the one cart_draft_from_row reads by position, 0 to 7. Every SELECT of whole drafts
// here is built from it, so the two must change together.
constexpr std::string_view kColumns = "id, label, status, mode, lines_json, staff_id, created_at, updated_at";

// Compares text after trimming the ends and parses nothing, so "[ ]" with a space inside counts as
// a filled basket.
bool is_empty_basket(std::string_view lines_json) {
  std::string_view t = trim_ws(lines_json);
  return t.empty() || t == "null" || t == "[]" || t == "{}";
}

// A basket as it may be stored: the interface's JSON, within a size that a listing of twenty parked baskets
// can still answer quickly. The size is judged before the text is read.
Status check_basket(std::string_view mode, std::string_view lines_json) {
  TRY(check_text(TextField::label, mode));
  // The limit counts bytes, not characters: 262144 bytes pass and one more is refused.
  if (lines_json.size() > kMaxCartLinesBytes) return fail("sepet çok büyük");
  if (!Json::accept(lines_json)) return fail("sepet okunamadı (geçerli JSON değil)");
  return {};
}

// Counts over all modes, as the limit on parked baskets does.
Result<std::int64_t> parked_count(db::Db& db) {
  auto n = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM cart_drafts WHERE status = 'parked'"));
  return n.value_or(0);
}

}  // namespace

Result<CartDraft> cart_draft_from_row(const db::Statement& st) {
  CartDraft d;
  d.id = TRY(columns::i64(st, 0));
  d.label = TRY(columns::opt_text(st, 1));
  d.status = TRY(columns::text(st, 2));
  d.mode = TRY(columns::text(st, 3));
  d.lines_json = TRY(columns::text(st, 4));
  d.staff_id = TRY(columns::opt_i64(st, 5));
  d.created_at = TRY(columns::text(st, 6));
  d.updated_at = TRY(columns::text(st, 7));
  return d;
}

Result<std::optional<CartDraft>> cart_draft_find_active(db::Db& db, std::string_view mode) {
  static const std::string sql =
      fmt::format("SELECT {} FROM cart_drafts WHERE status = 'active' AND mode = ?1", kColumns);
  auto st = TRY(db.query(sql, mode));
  // No row is a normal answer here, unlike in cart_draft_get, where the caller names an id that
  // should exist.
  if (!TRY(st.step())) return std::optional<CartDraft>();
  return std::optional<CartDraft>(TRY(cart_draft_from_row(st)));
}

Result<CartDraft> cart_draft_get(db::Db& db, std::int64_t id) {
  static const std::string sql = fmt::format("SELECT {} FROM cart_drafts WHERE id = ?1", kColumns);
  auto st = TRY(db.query(sql, id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::parked_cart, id));
  return cart_draft_from_row(st);
}

Status cart_draft_delete_active(db::Db& db, std::string_view mode) {
  return db.run("DELETE FROM cart_drafts WHERE status = 'active' AND mode = ?1", mode);
}

Result<std::optional<CartDraft>> cart_save(db::Db& db, std::string_view mode, std::string_view lines_json) {
  // Checked before any write, so a refused basket leaves the previously saved one in place. An
  // empty basket skips the check because its text is never stored and its mode only selects the
  // row to delete.
  if (!is_empty_basket(lines_json)) TRY(check_basket(mode, lines_json));
  std::optional<std::int64_t> staff_id = active_staff_id_get(db);
  if (is_empty_basket(lines_json)) {
    TRY(cart_draft_delete_active(db, mode));
    return std::optional<CartDraft>();
  }
  std::string now = now_store();
  auto active =
      TRY(db.query_value<std::int64_t>("SELECT id FROM cart_drafts WHERE status = 'active' AND mode = ?1", mode));
  std::int64_t id = 0;
  // Updating in place keeps the id and `created_at`, so the draft stays the same one through every
  // change of the basket. The staff id is replaced on each save and so names the cashier of the
  // last one, or nobody when none is known.
  if (active) {
    id = *active;
    TRY(db.run("UPDATE cart_drafts SET lines_json = ?2, staff_id = ?3, updated_at = ?4 WHERE id = ?1", id, lines_json,
               staff_id, now));
  } else {
    TRY(
        db.run("INSERT INTO cart_drafts(label, status, mode, lines_json, staff_id, created_at, updated_at) "
               "VALUES(NULL, 'active', ?1, ?2, ?3, ?4, ?4)",
               mode, lines_json, staff_id, now));
    id = db.last_insert_rowid();
  }
  return std::optional<CartDraft>(TRY(cart_draft_get(db, id)));
}

Result<CartDraft> cart_park(db::Db& db, std::string_view mode, std::string_view lines_json,
                            std::optional<std::string_view> label) {
  std::optional<std::int64_t> staff_id = active_staff_id_get(db);
  std::string_view trimmed = trim_ws(lines_json);
  if (trimmed.empty() || trimmed == "[]") return fail("boş sepet park edilemez");
  TRY(check_basket(mode, lines_json));
  if (label) TRY(check_text(TextField::label, trim_ws(*label)));
  auto tx = TRY(db.begin());
  // Counted inside the transaction, together with the insert that the count permits.
  std::int64_t parked = TRY(parked_count(db));
  // With 19 parked the insert goes ahead and makes 20; with 20 it is refused.
  if (parked > kMaxParkedCarts - 1)
    return fail("en fazla {} sepet park edilebilir — önce bekleyenlerden birini tamamlayın", kMaxParkedCarts);
  std::string name;
  if (label && !trim_ws(*label).empty()) {
    name = std::string(trim_ws(*label));
  } else {
    // The number comes from the current count, not from a running sequence. With "Park 1", "Park
    // 2" and "Park 3" parked, discarding the first leaves two, and the next is called "Park 3"
    // again. Labels may therefore repeat, and only the id identifies a draft.
    name = fmt::format("Park {}", parked + 1);
  }
  TRY(
      db.run("INSERT INTO cart_drafts(label, status, mode, lines_json, staff_id, created_at, updated_at) "
             "VALUES(?1, 'parked', ?2, ?3, ?4, ?5, ?5)",
             name, mode, lines_json, staff_id, now_store()));
  std::int64_t id = db.last_insert_rowid();
  // Parking empties the screen's basket of the mode: a parked copy beside a still-active basket would be
  // sold twice, so both land or neither does.
  TRY(cart_draft_delete_active(db, mode));
  // Read before the commit, so a failure here also undoes the parking and the basket stays active
  // on the screen.
  CartDraft draft = TRY(cart_draft_get(db, id));
  TRY(tx.commit());
  return draft;
}

Result<std::vector<CartDraft>> cart_list_parked(db::Db& db) {
  static const std::string sql =
      fmt::format("SELECT {} FROM cart_drafts WHERE status = 'parked' ORDER BY updated_at DESC", kColumns);
  auto st = TRY(db.query(sql));
  std::vector<CartDraft> out;
  while (TRY(st.step())) out.push_back(TRY(cart_draft_from_row(st)));
  return out;
}

std::int64_t cart_parked_count(db::Db& db) {
  return parked_count(db).value_or(0);
}

Result<CartDraft> cart_resume(db::Db& db, std::int64_t id) {
  CartDraft draft = TRY(cart_draft_get(db, id));
  if (draft.status != "parked") return fail("bu sepet park edilmiş değil");
  // Without this test the mode would end up with two active rows, and cart_draft_find_active
  // answers only the first it meets.
  if (TRY(cart_draft_find_active(db, draft.mode)))
    return fail("ekranda dolu bir sepet var — önce onu tamamlayın veya park edin");
  // One statement on the same row makes the move, so no transaction is needed. The id, lines and
  // `created_at` stay, and so does the staff id of whoever parked it, until the next cart_save.
  TRY(db.run("UPDATE cart_drafts SET status = 'active', label = NULL, updated_at = ?2 WHERE id = ?1", id, now_store()));
  return cart_draft_get(db, id);
}

Status cart_discard(db::Db& db, std::int64_t id) {
  return db.run("DELETE FROM cart_drafts WHERE id = ?1", id);
}

}  // namespace morvika::pos
