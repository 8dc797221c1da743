/*
 * Maps each row kind to its lookup query and its not-found text, so that the check and the refusal
 * draw on one table. `ensure_row_exists` runs the query and builds its refusal through
 * `row_not_found`, which can also be called alone.
 */
#include "pos/store/known_rows.hpp"

#include <fmt/format.h>

#include <string_view>

namespace morvika::pos {
namespace {

struct RowRule {
  std::string_view missing;  // "{}" takes the id
  std::string_view exists_sql;
};

// Has no default branch, so a compiler that checks switches over enums can point out a new kind
// without a rule.
RowRule rule_of(RowKind kind) {
  switch (kind) {
    case RowKind::staff: return {"kasiyer bulunamadı: {}", "SELECT 1 FROM staff WHERE id = ?1"};
    case RowKind::menu_item: return {"urun bulunamadi: {}", "SELECT 1 FROM menu_items WHERE id = ?1"};
    case RowKind::menu_category: return {"kategori bulunamadi: {}", "SELECT 1 FROM menu_categories WHERE id = ?1"};
    case RowKind::stock_item:
      return {"stok kalemi bulunamadi: {}", "SELECT 1 FROM stock_items WHERE local_id = ?1 AND deleted = 0"};
    case RowKind::business: return {"işletme bulunamadı: {}", "SELECT 1 FROM businesses WHERE id = ?1"};
    case RowKind::check: return {"adisyon bulunamadi: {}", "SELECT 1 FROM sessions WHERE local_id = ?1"};
    case RowKind::order: return {"siparis bulunamadi: {}", "SELECT 1 FROM orders WHERE local_id = ?1"};
    case RowKind::order_item: return {"sipariş kalemi bulunamadı: {}", "SELECT 1 FROM order_items WHERE local_id = ?1"};
    case RowKind::parked_cart: return {"park edilmiş sepet bulunamadı: {}", "SELECT 1 FROM cart_drafts WHERE id = ?1"};
    case RowKind::account: return {"cari hesap bulunamadı: {}", "SELECT 1 FROM ar_accounts WHERE local_id = ?1"};
  }
  MORVIKA_VERIFY(false, "unknown row kind");
  return {};
}

}  // namespace

Error row_not_found(RowKind kind, std::int64_t id) {
  // The pattern is chosen at run time, so fmt cannot check it at compile time; each text must keep
  // its `{}` valid.
  return Error(fmt::format(fmt::runtime(rule_of(kind).missing), id));
}

Status ensure_row_exists(db::Db& db, RowKind kind, std::int64_t id) {
  const RowRule rule = rule_of(kind);
  // TRY passes a database error on first, so an empty result here means only that no row matched.
  if (!TRY(db.query_value<std::int64_t>(rule.exists_sql, id))) return fail(row_not_found(kind, id));
  return {};
}

}  // namespace morvika::pos
