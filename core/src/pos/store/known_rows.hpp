// Rows that an id from outside must name, and the one Turkish text for each kind that was not found. A
// command that stores an id of another row (a waiter on a check, a category on a menu item, a stock item in
// a recipe) looks it up here first, and every read that must find its row says which row it missed, never
// the database layer's own text.
#pragma once

#include <cstdint>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

enum class RowKind {
  staff,          // "kasiyer bulunamadı: {}"
  menu_item,      // "urun bulunamadi: {}"
  menu_category,  // "kategori bulunamadi: {}"
  stock_item,     // "stok kalemi bulunamadi: {}" (a deleted item counts as missing)
  business,       // "işletme bulunamadı: {}"
  check,          // "adisyon bulunamadi: {}"
  order,          // "siparis bulunamadi: {}"
  order_item,     // "sipariş kalemi bulunamadı: {}"
  parked_cart,    // "park edilmiş sepet bulunamadı: {}"
  account,        // "cari hesap bulunamadı: {}"
};

// The refusal of a missing row of that kind, with its id.
Error row_not_found(RowKind kind, std::int64_t id);

// Succeeds when the row exists; its refusal otherwise, or the database error. Runs on the caller's
// connection, inside the caller's transaction when there is one.
Status ensure_row_exists(db::Db& db, RowKind kind, std::int64_t id);

}  // namespace morvika::pos
