// The store pieces of correcting a sent order: the guards that refuse a change which would falsify a closed
// business day, a closed check, a paid counter sale or a refunded order; the reason codes; undoing the
// stock an order consumes and booking prepared food as waste; bringing an order's totals back in line with
// its live lines; and the audit entry of an amendment that moves value between businesses.
//
// The line-amendment command combines them: validate the reason, require a cashier, `order_ensure_amendable`,
// change the line, give back what the removed units took when sold (line_stock.hpp), `order_stock_waste` of
// that for "hazirlandi_zayi", `order_recompute_totals`, the check's totals, `audit_cross_business_amend`. The
// order void, line move and counter paths use the same pieces.
//
// Everything runs on the caller's locked connection, inside the caller's transaction when it has one; none
// opens a transaction. The stock and totals pieces stop at their first error and undo nothing: the
// caller's transaction does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "pos/orders/stock_consume.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Reasons of a void (of an order or a line, or a counter sale's cancellation), in the order they are listed.
inline constexpr std::string_view kVoidReasons[] = {"yanlis_giris", "musteri_vazgecti", "stok_yok", "hazirlandi_zayi",
                                                    "diger"};
// Reasons of a complimentary ("bedelsiz") order.
inline constexpr std::string_view kCompReasons[] = {"musteri_sikayeti", "bekleme_gecikme", "yanlis_urun",
                                                    "sadakat_jesti",    "tanitim_deneme",  "diger"};
// The one reason with a stock effect: what is removed was prepared, so it is wasted rather than restocked.
inline constexpr std::string_view kReasonPreparedWaste = "hazirlandi_zayi";

// An order created inside a business day that has since been closed: "Kapalı güne ait sipariş
// değiştirilemez — gerekiyorsa iade kullanın". An unknown order passes (its caller reports it).
Status ensure_order_day_not_closed(db::Db& db, std::int64_t order_id);

// An order with any refund cannot be voided or amended.
Status ensure_order_not_refunded(db::Db& db, std::int64_t order_id);
// The same refusal in the words of the change refused: `refusal` is the whole text.
Status ensure_order_not_refunded(db::Db& db, std::int64_t order_id, std::string_view refusal);
// A check any of whose orders has a refund: what the refund gave back was drawn from the check's close, so
// that close cannot be undone or booked another way while the refund stands. `refusal` is the whole text.
Status ensure_check_not_refunded(db::Db& db, std::int64_t check_id, std::string_view refusal);

// An order whose money was taken inside a business day that has since been closed: the day of its collection
// for a collected pay-later order, else the day it was sold in. Refused as ensure_order_day_not_closed refuses.
Status ensure_order_money_day_not_closed(db::Db& db, std::int64_t order_id);

// What an amendment needs to know of the order it may change.
struct AmendableOrder {
  std::int64_t session_local_id = 0;  // 0 for a counter sale
  std::optional<std::string> uid;
  friend bool operator==(const AmendableOrder&, const AmendableOrder&) = default;
};

// Every guard of an amendment, in order: the order exists and is live, its day is open, its check is open
// (or, for a counter sale, it is still unpaid) and nothing was refunded.
Result<AmendableOrder> order_ensure_amendable(db::Db& db, std::int64_t order_id);

// The device's discount and complimentary capability: "Bu işlem için yetkiniz yok (indirim/ikram kapalı)".
Status ensure_cap_discount(db::Db& db);

// The reason must be one of the list's codes exactly; the refusal quotes it and lists the codes.
Status validate_void_reason(std::string_view reason);
Status validate_comp_reason(std::string_view reason);

// Books the opposite of what the order's "sale" and "void" movements still consume, per stock item, as
// "void": afterwards the order consumes nothing, and a second run books nothing. Answers what it gave back.
Result<StockAmounts> order_stock_restore(db::Db& db, std::string_view order_uid);

// Books as "waste" what a correction of the order just gave back (`given`, from order_stock_restore or a
// line's giving back): the prepared goods leave stock again, each once.
Status order_stock_waste(db::Db& db, std::string_view order_uid, const StockAmounts& given);

// Sets subtotal and total from the live lines; the discount is capped at the new subtotal. An order left
// without live lines becomes "void" with 0 and 0.
Status order_recompute_totals(db::Db& db, std::int64_t order_id);

// The line's menu item (none for a free-text line); an unknown line is "sipariş kalemi bulunamadı: {}".
Result<std::optional<std::int64_t>> order_item_menu_item_id(db::Db& db, std::int64_t item_id);

// The check's stored total and the sum of its payment rows; an unknown check fails the read.
Result<std::pair<double, double>> session_total_and_paid(db::Db& db, std::int64_t check_id);

Result<bool> session_exists(db::Db& db, std::int64_t check_id);

// "kalem bu siparise ait degil: {id}": a line named with an order it does not belong to.
Error err_item_not_in_order(std::int64_t item_id);

// In multi-business mode, records an amendment that removed `removed_kurus` from the line of
// `line_business` while other businesses keep lines on the order ("cross_business_amend"). Never fails:
// a failed write is logged.
void audit_cross_business_amend(db::Db& db, std::int64_t order_id, std::int64_t line_business,
                                std::int64_t removed_kurus, std::string_view reason,
                                std::optional<std::string_view> order_uid);

// The business's short code, or its id in decimal when it cannot be read.
std::string business_label(db::Db& db, std::int64_t business_id);

}  // namespace morvika::pos
