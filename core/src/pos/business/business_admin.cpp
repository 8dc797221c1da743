/*
 * Checks and writes changes to `businesses`. Creating and updating follow the same path: the texts
 * are judged first without touching the database, then one transaction covers the check that the
 * short code is free, the write and the read-back through business_get. They differ in wording, in
 * the row an update exempts from the code check, and in the guard on business 1. Setting the
 * printer is a separate, narrower write that leaves name and code alone.
 */
#include "pos/business/business_admin.hpp"

#include <string>

#include "pos/business/business.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The wording of the two refusals: creating and updating enforce the same limits and differ only
// in what they say. `taken` is formatted at run time with the code as its single argument, so a
// second placeholder would fail only when the refusal is raised.
struct CodeRule {
  std::string_view bad_length;
  std::string_view taken;  // "{}" takes the trimmed code
};

constexpr CodeRule kCreateCode{"kısa kod 1-2 karakter olmalı (fişte ve rapor rozetinde görünür)",
                               "'{}' kısa kodu zaten kullanılıyor — iki işletme aynı rozeti taşıyamaz"};
constexpr CodeRule kUpdateCode{"kısa kod 1-2 karakter olmalı", "'{}' kısa kodu zaten kullanılıyor"};

// Both are views into the caller's strings, so they may not outlive the arguments they were
// trimmed from.
struct NameAndCode {
  std::string_view name;
  std::string_view code;
};

Result<NameAndCode> checked_name_and_code(std::string_view name, std::string_view short_code, const CodeRule& rule) {
  NameAndCode out{trim_ws(name), trim_ws(short_code)};
  if (out.name.empty()) return fail("işletme adı boş olamaz");
  TRY(check_text(TextField::name, out.name));
  // "İŞ" takes four bytes in UTF-8 but counts as 2 and passes. A blank code trims to 0 and gets
  // the same refusal as one of three characters.
  std::size_t code_chars = count_scalars(out.code);
  if (code_chars < 1 || code_chars > 2) return fail(std::string(rule.bad_length));
  TRY(check_text(TextField::label, out.code));
  return out;
}

// An update passes its own id in `except_id`, or saving a business with its code unchanged would
// collide with itself. Inactive businesses are searched too, so deactivating one does not free its
// code. Call it inside the transaction that does the write, so that the check and the write belong
// together.
Status ensure_code_free(db::Db& db, std::string_view code, std::optional<std::int64_t> except_id,
                        const CodeRule& rule) {
  auto holder =
      except_id
          ? TRY(db.query_value<std::int64_t>(
                "SELECT id FROM businesses WHERE lower(short_code) = lower(?1) AND id != ?2", code, *except_id))
          : TRY(db.query_value<std::int64_t>("SELECT id FROM businesses WHERE lower(short_code) = lower(?1)", code));
  if (holder) return fail(fmt::format(fmt::runtime(rule.taken), code));
  return {};
}

// The end of the display order; 1 when it cannot be read.
std::int64_t next_sort_order(db::Db& db) {
  // An empty table gives 0 + 1 = 1, and a highest value of 7 gives 8. Gaps lower down are not
  // filled. A tie after the fallback does no harm, since the list breaks ties by id.
  auto next = db.query_value<std::int64_t>("SELECT COALESCE(MAX(sort_order), 0) + 1 FROM businesses");
  if (!next || !*next) return 1;
  return **next;
}

}  // namespace

Result<Business> business_create(db::Db& db, std::string_view name, std::string_view short_code,
                                 std::string_view color) {
  auto [trimmed_name, code] = TRY(checked_name_and_code(name, short_code, kCreateCode));
  TRY(check_text(TextField::label, color));
  auto tx = TRY(db.begin());
  TRY(ensure_code_free(db, code, std::nullopt, kCreateCode));
  TRY(
      db.run("INSERT INTO businesses(name, short_code, color, is_active, sort_order, updated_at, uid) "
             "VALUES(?1, ?2, ?3, 1, ?4, ?5, ?6)",
             trimmed_name, code, color, next_sort_order(db), now_store(), new_uuid_string()));
  // The row id is the connection's latest insert, so no other insert may come between the INSERT
  // and this read.
  Business made = TRY(business_get(db, db.last_insert_rowid()));
  TRY(tx.commit());
  return made;
}

Result<Business> business_update(db::Db& db, std::int64_t id, std::string_view name, std::string_view short_code,
                                 std::string_view color, bool is_active) {
  auto [trimmed_name, code] = TRY(checked_name_and_code(name, short_code, kUpdateCode));
  TRY(check_text(TextField::label, color));
  // business_default_id answers 1 when it finds no active business, so this number must not be
  // switched off here.
  if (id == 1 && !is_active) return fail("varsayılan işletme pasifleştirilemez (geçmiş kayıtların dayanağıdır)");
  auto tx = TRY(db.begin());
  TRY(ensure_code_free(db, code, id, kUpdateCode));
  TRY(
      db.run("UPDATE businesses SET name = ?2, short_code = ?3, color = ?4, is_active = ?5, updated_at = ?6 "
             "WHERE id = ?1",
             id, trimmed_name, code, color, is_active ? 1 : 0, now_store()));
  // An UPDATE that matches no row is no error in SQL. This read-back is what turns an unknown id
  // into a failure, before the commit.
  Business changed = TRY(business_get(db, id));
  TRY(tx.commit());
  return changed;
}

Result<Business> business_set_printer(db::Db& db, std::int64_t id, std::optional<std::string_view> target) {
  std::optional<std::string_view> trimmed;
  // A blank target becomes none here and is bound as NULL below, which clears the stored one.
  if (target && !trim_ws(*target).empty()) trimmed = trim_ws(*target);
  if (trimmed && count_scalars(*trimmed) > kPrinterTargetMaxChars)
    return fail("yazıcı hedefi en fazla 40 karakter olabilir");
  if (trimmed) TRY(check_text(TextField::printer, *trimmed, kPrinterTargetMaxChars));
  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE businesses SET printer_target = ?2, updated_at = ?3 WHERE id = ?1", id, trimmed, now_store()));
  // Read straight after the UPDATE, before another write changes the count. SQLite counts matched
  // rows even when the values stay the same, so setting the same target again is not taken for a
  // missing business.
  if (db.changes() == 0) return fail("işletme bulunamadı: {}", id);
  Business changed = TRY(business_get(db, id));
  TRY(tx.commit());
  return changed;
}

}  // namespace morvika::pos
