#include "pos/refunds/refunds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "pos/accounts/ar_store.hpp"
#include "pos/cash/cross_day.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/fiscal/fiscal_events.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/refunds/refund_lines.hpp"
#include "pos/refunds/refund_split.hpp"
#include "pos/refunds/refund_stock.hpp"
#include "pos/refunds/takings.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::int64_t kMostPortionsPerLine = 10000;

struct RefundedOrder {
  std::string status;
  double total = 0;
  double subtotal = 0;
  double discount_applied = 0;
  std::string source;
  std::optional<std::string> payment_status;
  std::optional<std::string> payment_method;
  std::string local_order_ref;
};

Result<RefundedOrder> read_order(db::Db& db, std::int64_t order_local_id) {
  auto st =
      TRY(db.query("SELECT status, total, source, payment_status, payment_method, "
                   "COALESCE(local_order_ref, ''), subtotal, COALESCE(discount_applied, 0) FROM orders "
                   "WHERE local_id = ?1",
                   order_local_id));
  if (!TRY(st.step())) return fail("siparis bulunamadi: {}", order_local_id);
  RefundedOrder o;
  o.status = TRY(columns::text(st, 0));
  o.total = TRY(columns::f64(st, 1));
  o.source = TRY(columns::text(st, 2));
  o.payment_status = TRY(columns::opt_text(st, 3));
  o.payment_method = TRY(columns::opt_text(st, 4));
  o.local_order_ref = TRY(columns::text(st, 5));
  o.subtotal = TRY(columns::f64(st, 6));
  o.discount_applied = TRY(columns::f64(st, 7));
  return o;
}

Result<bool> order_check_is_open(db::Db& db, std::int64_t order_local_id) {
  auto open = TRY(
      db.query_value<std::int64_t>("SELECT COUNT(*) FROM orders o JOIN sessions s ON s.local_id = o.session_local_id "
                                   "WHERE o.local_id = ?1 AND s.status = 'open'",
                                   order_local_id));
  return open.value_or(0) > 0;
}

// The order's discount over its subtotal, within 0 … 1: a line is worth its total less this part of it, as the
// refund dialog works a line's share out.
double order_discount_ratio(const RefundedOrder& order) {
  if (!(order.subtotal > 0)) return 0;
  return std::clamp(order.discount_applied / order.subtotal, 0.0, 1.0);
}

// One live line of the order, and what is left of it to refund: every refund of the line, by portions or by
// value alone, draws from its own share of the order, never from another line's.
struct LineBudget {
  std::int64_t local_id = 0;
  std::int64_t sold = 0;  // portions sold on the line
  double line_total = 0;  // before the order's discount
  std::int64_t qty = 0;   // portions left
  double value = 0;       // lira left
};

class LineBudgets {
 public:
  explicit LineBudgets(double ratio) : ratio_(ratio) {}

  // The order's live lines, each worth its total after the order's discount (rounded to kuruş on its own, as
  // the dialog asks for it), less what the earlier partial refunds took, replayed as they were drawn.
  Status load(db::Db& db, std::int64_t order_local_id) {
    lines_ = TRY(refundable_lines(db, order_local_id, false));
    for (const RefundableLine& l : lines_) {
      budgets_.push_back({.local_id = l.local_id,
                          .sold = l.qty,
                          .line_total = l.line_total,
                          .qty = l.qty,
                          .value = round2(l.line_total * (1.0 - ratio_))});
    }
    // Texts that do not read are skipped; a line the rules of its day let through takes what is there. A whole
    // order refunded took every line off it, as it took the goods (whatever one way of paying had left then
    // goes back as a whole too, not line by line).
    auto st = TRY(db.query(
        "SELECT scope, COALESCE(lines_json, '[]') FROM refunds WHERE order_local_id = ?1 AND scope IN ('partial', "
        "'full') ORDER BY local_id",
        order_local_id));
    while (TRY(st.step())) {
      if (TRY(columns::text(st, 0)) == "full") {
        for (LineBudget& b : budgets_) {
          b.qty = 0;
          b.value = 0;
        }
        break;
      }
      auto earlier = refund_lines_parse(TRY(columns::text(st, 1)));
      if (!earlier) continue;
      for (const RefundLineInput& line : *earlier) {
        if (line.qty >= 0 && std::isfinite(line.amount)) take(line);
      }
    }
    return {};
  }

  // Holds a request line to the order's line it names, then draws it from that line (or those lines).
  Status draw(const RefundLineInput& line) {
    TRY(refund_line_names_its_line(lines_, line));
    const std::string item = label(line);
    std::vector<LineBudget*> lines = of(line);
    if (line.qty > 0) {
      std::int64_t available = 0;
      for (const LineBudget* b : lines) available += std::max<std::int64_t>(b->qty, 0);
      if (line.qty > available)
        return fail("iade adedi siparisteki (kalan) adedi asiyor (urun {}: {} > {})", item, line.qty, available);
    }
    const double bound = line.qty > 0 ? portions_bound(lines, line.qty) : value_left(lines);
    if (line.amount - bound > kHalfKurus)
      return fail("iade satiri tutari kalem degerini asiyor (urun {}: {:.2f} > {:.2f})", item, line.amount, bound);
    take(line);
    return {};
  }

 private:
  // The budgets of the order lines the request line names (refund_line_targets).
  std::vector<LineBudget*> of(const RefundLineInput& line) {
    std::vector<LineBudget*> out;
    for (const RefundableLine* target : refund_line_targets(lines_, line)) {
      const auto at = static_cast<std::size_t>(target - lines_.data());
      out.push_back(&budgets_[at]);
    }
    return out;
  }

  // How a refusal names the line: by the menu item of the order line it names, else by the one it sends,
  // else by its name.
  std::string label(const RefundLineInput& line) const {
    for (const RefundableLine* target : refund_line_targets(lines_, line))
      if (target->menu_item_id) return std::to_string(*target->menu_item_id);
    if (line.menu_item_id) return std::to_string(*line.menu_item_id);
    return line.name;
  }

  // What `portions` of a line may give back: their share of the line after the discount, the last ones
  // whatever the line still holds.
  double share(const LineBudget& b, std::int64_t portions) const {
    if (portions <= 0 || b.sold <= 0) return 0;
    if (portions >= b.qty) return std::max(b.value, 0.0);
    return std::min(std::max(b.value, 0.0), round2(b.line_total / static_cast<double>(b.sold) *
                                                   static_cast<double>(portions) * (1.0 - ratio_)));
  }

  static double value_left(const std::vector<LineBudget*>& lines) {
    double sum = 0;
    for (const LineBudget* b : lines) sum = round2(sum + std::max(b->value, 0.0));
    return sum;
  }

  // The most `portions` can give back: from one line that holds them, or spread over the lines in order.
  double portions_bound(const std::vector<LineBudget*>& lines, std::int64_t portions) const {
    double best = 0;
    for (const LineBudget* b : lines)
      if (b->qty >= portions) best = std::max(best, share(*b, portions));
    double spread = 0;
    std::int64_t left = portions;
    for (const LineBudget* b : lines) {
      const std::int64_t from = std::clamp<std::int64_t>(left, 0, std::max<std::int64_t>(b->qty, 0));
      spread = round2(spread + share(*b, from));
      left -= from;
    }
    return std::max(best, spread);
  }

  // Takes the line's portions and amount off the budgets: from the first line that holds both alone, else
  // spread over the lines in order, never below nothing.
  void take(const RefundLineInput& line) {
    std::vector<LineBudget*> lines = of(line);
    if (lines.empty()) return;
    if (line.qty > 0) {
      for (LineBudget* b : lines) {
        if (b->qty >= line.qty && line.amount - share(*b, line.qty) <= kHalfKurus) {
          b->qty -= line.qty;
          b->value = round2(std::max(b->value - line.amount, 0.0));
          return;
        }
      }
    }
    std::int64_t portions = std::max<std::int64_t>(line.qty, 0);
    double amount = line.amount;
    for (LineBudget* b : lines) {
      const std::int64_t from = std::clamp<std::int64_t>(portions, 0, std::max<std::int64_t>(b->qty, 0));
      const double cap = line.qty > 0 ? share(*b, from) : std::max(b->value, 0.0);
      const double given = std::min(amount, cap);
      b->qty -= from;
      b->value = round2(std::max(b->value - given, 0.0));
      portions -= from;
      amount = round2(amount - given);
    }
  }

  double ratio_;
  std::vector<RefundableLine> lines_;
  std::vector<LineBudget> budgets_;  // one per line of lines_, in its order
};

// The amount of a partial refund once its lines pass the quantity and value rules.
Result<double> partial_amount(db::Db& db, std::int64_t order_local_id, const std::vector<RefundLineInput>& lines,
                              double ratio) {
  for (const RefundLineInput& line : lines) {
    if (!std::isfinite(line.amount) || line.amount < 0) return fail("gecersiz iade satiri tutari");
    if (line.qty < 0 || line.qty > kMostPortionsPerLine) return fail("gecersiz iade satiri adedi");
  }
  LineBudgets budgets(ratio);
  TRY(budgets.load(db, order_local_id));
  double sum = 0;
  for (const RefundLineInput& line : lines) {
    sum += line.amount;
    TRY(budgets.draw(line));
  }
  return round2(sum);
}

// The ways a refund pays back through, as its method names them.
constexpr std::array<std::string_view, 4> kRefundWays = {kPayCash, kPayCard, kPayMealCard, kPayAccount};

// What is left to refund of an order, in kuruş: the whole of it, and the part that went through the way the
// refund asks for, beside what is left by each way.
struct Refundable {
  OrderTakings took;
  std::int64_t charged = 0;
  std::int64_t left = 0;
  std::int64_t taken_this_way = 0;
  std::int64_t left_this_way = 0;
  std::vector<std::pair<std::string_view, std::int64_t>> left_by_way;  // in kRefundWays order
  std::optional<DaySession> sale_day;  // the closed day the order sold in, when its money bounds the refund
  bool day_bound = false;              // what that day has left of this way is what holds the refund
};

// What a way of refunding may give back of what the order took: the account only what was charged to one, each
// way of the till only what came in that way; an order that took its money through the till as a whole (its
// check not settled) through any way of the till.
std::int64_t taken_this_way(const OrderTakings& took, std::string_view method) {
  if (method == kPayAccount) return took.account;
  if (!took.by_method) return took.till;
  if (method == kPayCash) return took.cash;
  if (method == kPayCard) return took.card;
  return took.meal_card;
}

bool same_way(const OrderTakings& took, std::string_view refunded, std::string_view method) {
  if ((refunded == kPayAccount) != (method == kPayAccount)) return false;
  return method == kPayAccount || !took.by_method || refunded == method;
}

Result<Refundable> refundable(db::Db& db, std::int64_t order_local_id, std::string_view method) {
  Refundable r;
  r.took = TRY(order_takings(db, order_local_id));
  r.charged = i64_add_saturating(r.took.till, r.took.account);
  std::int64_t refunded = 0;
  std::vector<std::pair<std::string, std::int64_t>> by_method;
  {
    auto st = TRY(db.query(
        "SELECT method, COALESCE(SUM(amount_cents), 0) FROM refunds WHERE order_local_id = ?1 GROUP BY method",
        order_local_id));
    while (TRY(st.step())) {
      const std::int64_t cents = TRY(columns::i64(st, 1));
      refunded = i64_add_saturating(refunded, cents);
      by_method.emplace_back(TRY(columns::text(st, 0)), cents);
    }
  }
  r.left = std::max<std::int64_t>(kurus_sub_saturating(r.charged, refunded), 0);
  // A day already closed kept its cash and its card money: what was given back of it since, through its orders
  // or across days, is no more to give back through this order.
  r.sale_day = TRY(order_closed_sale_day(db, order_local_id));
  for (std::string_view way : kRefundWays) {
    std::int64_t refunded_this_way = 0;
    for (const auto& [m, cents] : by_method)
      if (same_way(r.took, m, way)) refunded_this_way = i64_add_saturating(refunded_this_way, cents);
    std::int64_t left =
        std::clamp<std::int64_t>(kurus_sub_saturating(taken_this_way(r.took, way), refunded_this_way), 0, r.left);
    if (r.sale_day && (way == kPayCash || way == kPayCard) && left > 0) {
      const ClosedDayLeft day = TRY(closed_day_left(db, *r.sale_day, way == kPayCash, false));
      const std::int64_t day_left = std::max<std::int64_t>(lira_to_kurus(day.amount), 0);
      if (day_left < left) {
        left = day_left;
        if (way == method) r.day_bound = true;
      }
    }
    r.left_by_way.emplace_back(way, left);
    if (way == method) {
      r.taken_this_way = taken_this_way(r.took, way);
      r.left_this_way = left;
    }
  }
  return r;
}

// What is left by each way with something left, as a refusal names it: "nakit 170.00 TL, kart 300.00 TL".
std::string left_by_way_text(const Refundable& r) {
  std::string out;
  for (const auto& [way, cents] : r.left_by_way) {
    if (cents <= 0) continue;
    const std::string_view name = way == kPayCash    ? "nakit"
                                  : way == kPayCard  ? "kart"
                                  : way == kPayMealCard ? "yemek kartı"
                                                        : "cari";
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {:.2f} TL", name, kurus_to_lira(cents));
  }
  return out;
}

// The order as it stands for a refund the way `method` asks, and what is left of it: every rule on the order
// itself, in the order the refusals are told.
struct RefundableOrder {
  RefundedOrder order;
  Refundable left;
};

Result<RefundableOrder> refundable_order(db::Db& db, std::int64_t order_id, std::string_view method) {
  RefundedOrder order = TRY(read_order(db, order_id));
  if (order.status == "void") return fail("iptal edilmis (void) siparis iade edilemez");
  if (order.payment_status == "unpaid")
    return fail(
        "henüz tahsil edilmemiş (öde-sonra) sipariş iade edilemez — önce tahsil edin ya da iptal (cancel) kullanın");
  if (TRY(order_check_is_open(db, order_id)))
    return fail(
        "açık adisyondaki sipariş iade edilemez — önce kalemi iptal edin/silin ya da adisyonu kapatın (tahsilat); "
        "iade adisyon kapandıktan sonra yapılır");
  // Money goes back the way it came: what an account was charged only to that account, what came through
  // the till only through the till.
  const bool to_account = method == kPayAccount;
  Refundable left = TRY(refundable(db, order_id, method));
  if (!to_account && left.took.till <= 0 && left.took.account > 0)
    return fail(
        "cari (veresiye) satış yalnız 'cari iade' yöntemiyle geri alınabilir — nakit/kart/yemek-kartı iadesi kasa "
        "açığı yaratır");
  if (order.source == "personel" || order.source == "bedelsiz")
    return fail("ciro-disi kayit (ikram/personel) iade edilemez");
  if (left.charged <= 0) return fail("bu siparis icin tahsil edilen tutar yok — iade edilemez");
  if (left.left <= 0) return fail("bu siparis zaten tamamen iade edilmis");
  // An account refund must land on an account that still carries the order's charge: reported as returned
  // to one, it would otherwise vanish, or credit money the account never paid.
  if (to_account && (!left.took.account_id || left.took.account <= 0))
    return fail("cari hesap bulunamadi — cari iade yapilamaz");
  // Each way gives back only what it took: a terminal cannot pay back what it did not take, meal-card credit
  // cannot become cash, cash that never came into the drawer cannot leave it.
  if (left.taken_this_way <= 0)
    return fail("bu sipariş bu yöntemle ödenmedi — iade, paranın geldiği yöntemle yapılır (kalan: {})",
                left_by_way_text(left));
  if (left.day_bound && left.left_this_way <= 0)
    return fail("Z-{} gününün {} iade edilecek tutar kalmadı (gün-arası iadeler dahil)", left.sale_day->z_no,
                method == kPayCash ? "nakit satışından" : "kart satışından");
  if (left.left_this_way <= 0) return fail("bu yontemle tahsil edilen kisim zaten tamamen iade edilmis");
  return RefundableOrder{std::move(order), left};
}

// Credits the account with the refund once: a repeated credit uid changes nothing.
Status credit_account(db::Db& db, std::int64_t account, std::int64_t refund_id, std::int64_t order_local_id,
                      double amount) {
  std::string uid = ar_refund_uid(refund_id);
  std::string now = now_store();
  TRY(
      db.run("INSERT OR IGNORE INTO ar_transactions(account_local_id, kind, amount, order_local_id, note, "
             "created_at, uid) VALUES(?1, 'credit', ?2, ?3, 'cari satış iadesi', ?4, ?5)",
             account, amount, order_local_id, now, uid));
  if (db.changes() == 0) return {};
  TRY(db.run("UPDATE ar_accounts SET balance = ROUND(balance - ?2, 2), updated_at = ?3 WHERE local_id = ?1", account,
             amount, now));
  return ar_tx_enqueue(db, uid);
}

Json lines_payload(const std::vector<RefundLineInput>& lines) {
  Json out = Json::array();
  for (const RefundLineInput& line : lines) {
    Json entry = Json::object();
    entry["amount"] = std::isfinite(line.amount) ? Json(line.amount) : Json(nullptr);
    entry["menu_item_id"] = line.menu_item_id ? Json(*line.menu_item_id) : Json(nullptr);
    entry["name"] = line.name;
    entry["qty"] = line.qty;
    if (line.item_local_id) entry["item_local_id"] = *line.item_local_id;
    out.push_back(std::move(entry));
  }
  return out;
}

Json optional_text(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

bool refund_method_known(std::string_view method) {
  return method == "kart" || method == "nakit" || method == "account" || method == "meal_card";
}

}  // namespace

Result<double> order_charged_total(db::Db& db, std::int64_t order_local_id, double order_total) {
  auto exists = TRY(db.query_value<std::int64_t>("SELECT 1 FROM orders WHERE local_id = ?1", order_local_id));
  if (!exists) return order_total;
  OrderTakings took = TRY(order_takings(db, order_local_id));
  return kurus_to_lira(i64_add_saturating(took.till, took.account));
}

Result<std::optional<std::string>> order_uid_get(db::Db& db, std::int64_t order_local_id) {
  return db.query_value<std::string>("SELECT uid FROM orders WHERE local_id = ?1", order_local_id);
}

std::string ar_refund_uid(std::int64_t refund_local_id) {
  return ar_derived_uid(fmt::format("ar-refund:{}", refund_local_id));
}

Result<RefundQuote> refund_quote(db::Db& db, std::int64_t order_local_id, std::string_view method) {
  if (!refund_method_known(method)) return fail("gecersiz iade yontemi: {}", quote_for_log(method));
  const RefundableOrder found = TRY(refundable_order(db, order_local_id, method));
  RefundQuote quote{.amount = kurus_to_lira(found.left.left_this_way), .remaining = kurus_to_lira(found.left.left)};
  for (const auto& [way, cents] : found.left.left_by_way) quote.by_method.emplace_back(way, kurus_to_lira(cents));
  return quote;
}

Result<RefundCreated> refund_create(db::Db& db, const RefundInput& input) {
  return refund_create(db, input, PinCheck::unverified(PinQuery::approval(input.approver_pin)));
}

Result<RefundCreated> refund_create(db::Db& db, const RefundInput& input, const PinCheck& approver) {
  TRY(ensure_void_permission(db));
  TRY(ensure_cashier_logged_in(db));
  if (!refund_method_known(input.method)) return fail("gecersiz iade yontemi: {}", quote_for_log(input.method));
  std::optional<std::string> reason = trimmed_nonblank(input.reason);
  if (!reason) return fail("iade gerekçesi zorunlu");
  std::optional<std::string> provider = trimmed_nonblank(input.provider);
  if (input.method == "meal_card" && !provider) return fail("yemek karti iadesinde saglayici gerekli");
  TRY(ensure_day_open(db));

  const std::int64_t order_id = input.order_local_id;
  const bool to_account = input.method == "account";
  const auto [order, left] = TRY(refundable_order(db, order_id, input.method));
  const double remaining = kurus_to_lira(left.left);
  const double remaining_this_way = kurus_to_lira(left.left_this_way);

  const bool full = input.full;
  double amount =
      full ? remaining_this_way : TRY(partial_amount(db, order_id, input.lines, order_discount_ratio(order)));
  if (amount <= 0) return fail("iade tutari sifirdan buyuk olmali");
  if (amount - remaining_this_way > kHalfKurus)
    return fail("iade tutari kalan tutari asamaz (kalan: {:.2f})", remaining_this_way);
  const std::optional<std::int64_t> account = to_account ? left.took.account_id : std::nullopt;

  std::optional<std::int64_t> approved_by = TRY(ensure_void_threshold_approval(db, approver, amount));
  std::string day = business_date_current(db);
  std::string created_at = now_store();
  std::string lines_json = refund_lines_json(input.lines);
  const char* scope = full ? "full" : "partial";
  if (!full) {
    auto same = TRY(db.query_value<std::int64_t>(
        "SELECT COUNT(*) FROM refunds WHERE order_local_id = ?1 AND scope = 'partial' AND lines_json = ?2", order_id,
        lines_json));
    if (same.value_or(0) > 0) return fail("bu iade satirlari zaten iade edilmis (cift-iade korumasi)");
  }
  std::optional<std::int64_t> staff = active_staff_id_get(db);
  std::optional<std::string> disposition;
  if (input.stock_disposition) {
    std::string_view d = trim_ws(*input.stock_disposition);
    if (d == "waste" || d == "restock") disposition = std::string(d);
  }
  std::optional<std::string> order_uid = TRY(order_uid_get(db, order_id));
  RefundStockLines stock_lines;
  if (disposition && !full) {
    for (const RefundLineInput& line : input.lines)
      if ((line.menu_item_id || line.item_local_id) && line.qty > 0)
        stock_lines.push_back({line.menu_item_id, line.qty, line.item_local_id});
  }
  std::optional<std::string> vat_breakdown = refund_vat_breakdown(
      db, order_id, RefundVatScope{.amount = amount, .remaining = remaining, .full = full, .lines = input.lines});

  auto tx = TRY(db.begin());
  std::int64_t amount_cents = lira_to_kurus(amount);
  TRY(
      db.run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, reason, scope, lines_json, "
             "staff_id, provider, stock_disposition, vat_breakdown_json, approved_by_staff_id) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
             order_id, day, created_at, amount_cents, input.method, *reason, scope, lines_json, staff, provider,
             disposition, vat_breakdown, approved_by));
  std::int64_t refund_id = db.last_insert_rowid();

  if (account) TRY(credit_account(db, *account, refund_id, order_id, amount));
  if (disposition && order_uid) TRY(refund_stock_disposition(db, *order_uid, stock_lines, *disposition, full));

  Json fiscal = Json::object();
  fiscal["kind"] = "refund";
  fiscal["order_local_id"] = order_id;
  fiscal["amount"] = std::isfinite(amount) ? Json(amount) : Json(nullptr);
  fiscal["method"] = input.method;
  fiscal["provider"] = optional_text(provider);
  fiscal["scope"] = scope;
  fiscal["reason"] = *reason;
  fiscal["stock_disposition"] = optional_text(disposition);
  fiscal["staff_id"] = staff ? Json(*staff) : Json(nullptr);
  fiscal["created_at"] = created_at;
  fiscal["lines"] = refund_fiscal_lines(vat_breakdown);
  TRY(fiscal_refund_events_record(db, refund_id, order_id, fiscal));

  void_alert_check(db, "refund", order.local_order_ref, staff, amount);

  std::optional<std::string> order_key = TRY(order_create_idem_key_get(db, order_id));
  Json splits = Json::array();
  for (const RefundShare& share : TRY(refund_split_by_business(db, refund_id))) {
    Json entry = Json::object();
    entry["amount_cents"] = share.amount_cents;
    entry["business_id"] = share.business_id ? Json(*share.business_id) : Json(nullptr);
    splits.push_back(std::move(entry));
  }
  std::string key = fmt::format("refund:{}", refund_id);
  Json payload = Json::object();
  payload["amount_cents"] = amount_cents;
  payload["day"] = day;
  payload["idempotency_key"] = key;
  payload["lines"] = lines_payload(input.lines);
  payload["method"] = input.method;
  payload["occurred_at"] = created_at;
  payload["order_idempotency_key"] = optional_text(order_key);
  payload["order_local_ref"] = order.local_order_ref;
  payload["reason"] = *reason;
  payload["scope"] = scope;
  payload["splits"] = std::move(splits);
  TRY(outbox_enqueue(db, "refund", refund_id, "refund.create", to_text(payload), key));
  TRY(tx.commit());

  RefundCreated created;
  created.method = input.method;
  created.refund_local_id = refund_id;
  created.order_local_id = order_id;
  created.amount = amount;
  created.remaining_after = round2(remaining - amount);
  return created;
}

}  // namespace morvika::pos
