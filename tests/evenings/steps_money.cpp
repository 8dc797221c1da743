// Money given back and money outside the sales: refunds in full, by quantity and by value alone, by every
// method; refunds and corrections of earlier days; complimentary orders and staff meals; cash movements,
// expenses and account payments. Rule 1 is held at every refund the till accepts.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "evenings/rules.hpp"
#include "evenings/steps.hpp"

namespace morvika::evenings {
namespace {

constexpr Kurus kCashStep = 50;  // the till's cash rounding step

// An order whose money the till could give back: a paid counter order, or an order of a settled check.
std::vector<std::int64_t> refundable_orders(Model& m) {
  return ids_where(m.orders, [&](const OrderModel& o) {
    if (o.kind == "counter") return o.status == "paid";
    if (o.kind != "table") return false;
    auto c = m.checks.find(o.check_id);
    return o.status != "void" && c != m.checks.end() && (c->second.status == "closed" || c->second.status == "written_off");
  });
}

// The day whose takings held the order's money.
std::int64_t sold_day(Model& m, const OrderModel& o) {
  if (o.kind == "table") {
    auto c = m.checks.find(o.check_id);
    if (c != m.checks.end()) return c->second.closed_day_id;
  }
  return o.sold_day_id;
}

std::string method_for(Evening& e, const OrderModel& o, const CheckModel* check) {
  std::vector<std::string> took;
  if (check != nullptr) {
    for (const auto& p : check->payments)
      if (p.method != kOnline) took.push_back(p.method);
  } else {
    for (const auto& [method, amount] : o.taken) took.push_back(method);
  }
  // Mostly the way the money came; now and then another way, which the till may refuse.
  if (!took.empty() && e.chance(0.85)) return e.pick_of(took);
  return e.pick_of(std::vector<std::string>{kCash, kCard, kMealCard, kAccount});
}

struct RefundRequest {
  bool full = false;
  std::vector<RefundLineModel> lines;
  std::vector<std::string> names;
  std::string disposition;  // "", "restock", "waste"
};

// The portions of a line no refund has taken yet.
std::int64_t still_held(const OrderModel& o, const LineModel& l) {
  std::int64_t refunded = 0;
  for (const auto& old : o.refunds) {
    // A whole order refunded before took every portion off it: eaten, given back or wasted.
    if (old.full) return 0;
    for (const auto& ol : old.lines)
      if (ol.menu_item_id == l.menu_item_id) refunded += ol.qty;
  }
  // The portions refunded of a menu item come off its lines in order, each line's at most once.
  for (const auto& x : o.lines) {
    if (x.void_line || x.menu_item_id != l.menu_item_id) continue;
    const std::int64_t off = std::min(refunded, x.qty);
    if (&x == &l) return l.qty - off;
    refunded -= off;
  }
  return 0;
}

// Books an accepted refund into the model and holds rule 1 to it.
void book_refund(Evening& e, OrderModel& o, const RefundRequest& req, const std::string& method, const Json& answer) {
  Model& m = e.model();
  RefundModel r;
  r.id = answer.value("refund_local_id", std::int64_t{0});
  r.amount = kurus(answer.value("amount", 0.0));
  r.method = method;
  r.full = req.full;
  r.restock = req.disposition == "restock" || req.disposition == "waste";
  r.lines = req.lines;
  r.day_id = open_day_id(e);
  const std::string what = fmt::format("siparis #{} iadesi {} {}", o.id, method, lira_text(r.amount));

  CheckModel* check = o.kind == "table" && m.checks.contains(o.check_id) ? &m.checks[o.check_id] : nullptr;

  // (a) An order never gives back more than it took: a counter order its own money, a check's orders
  // together what the check's standing payments took.
  if (check == nullptr) {
    Kurus took = 0;
    for (const auto& [mm, v] : o.taken) took += v;
    if (o.refunded() + r.amount > took)
      e.broke("1 (bir siparis aldigindan fazlasini geri vermez)", fmt::format("en cok {}", lira_text(took - o.refunded())),
              lira_text(r.amount), what);
  } else {
    Kurus given = check->refunded_payments;
    for (std::int64_t id : check->orders) given += m.orders[id].refunded();
    if (given + r.amount > check->taken())
      e.broke("1 (bir adisyon aldigindan fazlasini geri vermez)",
              fmt::format("en cok {} (adisyon #{} {} aldi, {} verildi)", lira_text(check->taken() - given), check->id,
                          lira_text(check->taken()), lira_text(given)),
              lira_text(r.amount), what);
  }
  // (b) Each line gives back at most its net share, whether the refund names a quantity or a value alone.
  if (!req.full) {
    for (std::size_t i = 0; i < req.lines.size(); ++i) {
      const RefundLineModel& rl = req.lines[i];
      Kurus budget = 0, per_unit = 0;
      std::int64_t line_count = 0;
      for (const auto& l : o.lines) {
        if (l.menu_item_id != rl.menu_item_id || l.void_line) continue;
        budget += o.line_net(l);
        if (l.qty > 0) per_unit = std::max(per_unit, (o.line_net(l) + l.qty - 1) / l.qty);
        ++line_count;
      }
      Kurus earlier = 0;
      for (const auto& old : o.refunds) {
        if (old.full) earlier = budget;
        for (const auto& ol : old.lines)
          if (ol.menu_item_id == rl.menu_item_id) earlier += ol.amount;
      }
      const Kurus slack = line_count + (method == kCash ? kCashStep / 2 : 0);
      if (rl.qty > 0 && rl.amount > per_unit * rl.qty + slack)
        e.broke("1 (bir satir payindan fazlasini geri vermez)",
                fmt::format("{} adet {} icin en cok {}", rl.qty, req.names[i], lira_text(per_unit * rl.qty)),
                lira_text(rl.amount), what);
      if (earlier + rl.amount > budget + slack)
        e.broke("1 (bir satir payindan fazlasini geri vermez)",
                fmt::format("{} satirindan toplam en cok {} ({} once verildi)", req.names[i], lira_text(budget),
                            lira_text(earlier)),
                lira_text(earlier + rl.amount), what);
    }
  }
  // (c) Money goes back a way that took it where the till allows no other.
  if (check == nullptr && o.taken.contains(kAccount) && method != kAccount)
    e.broke("1 (cari hesap borcu yalniz cariye iade edilir)", "account", method, what);
  if (check == nullptr && !o.taken.contains(kAccount) && method == kAccount)
    e.broke("1 (cari ile alinmayan para cariye iade edilmez)", "nakit/kart", method, what);
  if (check != nullptr && check->status == "written_off") {
    Kurus given = 0;
    for (std::int64_t id : check->orders)
      for (const auto& old : m.orders[id].refunds)
        if (old.method == method) given += old.amount;
    const Kurus collected =
        check->collected_at_write_off.contains(method) ? check->collected_at_write_off.at(method) : 0;
    if (given + r.amount > collected)
      e.broke("1 (kayba yazilan adisyon yalniz aldigini, aldigi yolla verir)",
              fmt::format("{} ile en cok {}", method, lira_text(collected - given)), lira_text(r.amount), what);
  }

  // The money goes back now, in the shift and the day that make the refund.
  money(e, method, -r.amount);
  const std::int64_t sold = sold_day(m, o);
  if (sold != 0 && sold != open_day_id(e) && m.days.contains(sold)) m.days[sold].later_refunds[method] += r.amount;
  // Stock comes back for the portions a restock names; a full one gives back what each line still holds (its
  // quantity less the portions earlier refunds took, with a stock effect or without). A waste books the goods
  // back and out again: the level stays.
  if (r.restock && req.disposition != "waste") {
    for (const auto& l : o.lines) {
      if (l.void_line) continue;
      if (req.full) {
        const std::int64_t units = still_held(o, l);
        if (units > 0) stock_move(m, l, -units);
      }
    }
    if (!req.full) {
      for (const auto& rl : req.lines) {
        if (rl.qty <= 0) continue;
        // A refund names the menu item, not the line: where its lines were sold with different uses (a recipe
        // changed between them), a portion gives back what the item's portions took on average.
        const LineModel* first = nullptr;
        bool alike = true;
        std::int64_t units = 0;
        std::map<std::int64_t, double> all;
        for (const auto& x : o.lines) {
          if (x.void_line || x.menu_item_id != rl.menu_item_id || x.qty <= 0) continue;
          if (first == nullptr) first = &x;
          else if (x.stock_use != first->stock_use) alike = false;
          units += x.qty;
          for (const auto& [stock, per_unit] : x.stock_use) all[stock] += per_unit * static_cast<double>(x.qty);
        }
        if (first == nullptr) continue;
        if (alike) {
          stock_move(m, *first, -rl.qty);
        } else {
          for (const auto& [stock, used] : all)
            m.stock[stock] += used / static_cast<double>(units) * static_cast<double>(rl.qty);
        }
      }
    }
  }
  if (check != nullptr && !check->paid_at_refund) check->paid_at_refund = check->paid_by_method();
  o.refunds.push_back(std::move(r));
}

StepOutcome refund(Evening& e, int how) {
  e.ensure_day();
  Model& m = e.model();
  auto orders = refundable_orders(m);
  if (orders.empty()) return nothing("iade edilecek siparis yok");
  OrderModel& o = m.orders[e.pick_of(orders)];
  CheckModel* check = o.kind == "table" && m.checks.contains(o.check_id) ? &m.checks[o.check_id] : nullptr;
  const std::string method = method_for(e, o, check);
  RefundRequest req;
  req.full = how == 0;
  const int d = static_cast<int>(e.pick(0, 9));
  req.disposition = d < 4 ? "" : d < 8 ? "restock" : "waste";
  Json lines = Json::array();
  if (!req.full) {
    std::vector<const LineModel*> live;
    for (const auto& l : o.lines)
      if (!l.void_line && l.qty > 0) live.push_back(&l);
    if (live.empty()) return nothing(fmt::format("siparis #{} satiri yok", o.id));
    const LineModel& l = *e.pick_of(live);
    RefundLineModel rl;
    rl.menu_item_id = l.menu_item_id;
    if (how == 1) {
      rl.qty = e.pick(1, l.qty);
      // The dialog sends the portions' share after the discount; a cashier typing the price sends the gross.
      const Kurus share = o.line_net(l) * rl.qty / std::max<std::int64_t>(1, l.qty);
      rl.amount = e.chance(0.7) ? share : l.unit * rl.qty;
    } else {
      rl.qty = 0;
      rl.amount = e.pick(1, std::max<Kurus>(1, l.unit * l.qty / 100)) * 100 - (e.chance(0.3) ? e.pick(1, 99) : 0);
      rl.amount = std::max<Kurus>(1, rl.amount);
    }
    req.lines.push_back(rl);
    req.names.push_back(l.name);
    // As the dialog sends it: the line given back by its own id, beside its menu item.
    Json sent{{"name", l.name}, {"qty", rl.qty}, {"amount", lira(rl.amount)}, {"menu_item_id", l.menu_item_id}};
    if (l.item_id > 0) sent["item_local_id"] = l.item_id;
    lines.push_back(std::move(sent));
  }
  Json input{{"order_local_id", o.id},
             {"method", method},
             {"provider", method == kMealCard ? Json(kProvider) : Json(nullptr)},
             {"reason", "müşteri iade etti"},
             {"full", req.full},
             {"lines", lines},
             {"stock_disposition", req.disposition.empty() ? Json(nullptr) : Json(req.disposition)},
             {"approver_pin", std::string(kManagerPin)}};
  // A refund of a sale of today, by card or meal card (no cash rounding), of an order without a discount,
  // takes its lines back from the day's VAT at their own rates and from their own businesses.
  std::optional<Rules::DaySums> before;
  std::map<double, Kurus> vat;
  std::map<std::int64_t, Kurus> refunded;
  if (o.kind == "counter" && o.sold_day_id == open_day_id(e) && o.discount == 0 && method != kCash &&
      method != kAccount) {
    bool clear = true;
    if (req.full) {
      clear = o.refunds.empty();
      Kurus lines = 0;
      for (const auto& l : o.lines) {
        if (l.void_line) continue;
        vat[l.vat_rate] -= l.unit * l.qty;
        refunded[l.business_id] += l.unit * l.qty;
        lines += l.unit * l.qty;
      }
      // A total that holds a cash rounding (a cash sale switched to card) gives its rounding back too, to
      // whichever business holds it: only the rates are held then.
      if (lines != o.total) refunded.clear();
    } else {
      std::set<std::pair<double, std::int64_t>> kinds;
      for (const auto& l : o.lines)
        if (!l.void_line && l.menu_item_id == req.lines[0].menu_item_id) kinds.insert({l.vat_rate, l.business_id});
      clear = kinds.size() == 1;
      if (clear) {
        vat[kinds.begin()->first] -= req.lines[0].amount;
        refunded[kinds.begin()->second] += req.lines[0].amount;
      }
    }
    if (clear) before = Rules::day_sums(e);
  }
  Answer a = e.attempt("pos_refund_order", Json{{"input", input}});
  if (a.ok && before && kurus(a.value.value("amount", 0.0)) == (req.full ? o.total : req.lines[0].amount))
    Rules::day_sums_moved(e, *before, vat, std::nullopt,
                          refunded.empty() ? std::nullopt : std::optional(refunded),
                          fmt::format("siparis #{} iadesi", o.id));
  const char* kind = how == 0 ? "tam" : how == 1 ? "adetle" : "tutarla";
  std::string what = fmt::format("siparis #{} {} iade {}{}", o.id, kind, method,
                                 req.full ? "" : fmt::format(" {} {} adet {}", req.names[0], req.lines[0].qty,
                                                             lira_text(req.lines[0].amount)));
  if (!a.ok) return outcome(a, what);
  book_refund(e, o, req, method, a.value);
  return outcome(a, fmt::format("{}: {} ({})", what, lira_text(kurus(a.value.value("amount", 0.0))),
                                req.disposition.empty() ? "tuketildi" : req.disposition));
}

}  // namespace

StepOutcome step_refund_full(Evening& e) {
  return refund(e, 0);
}
StepOutcome step_refund_qty(Evening& e) {
  return refund(e, 1);
}
StepOutcome step_refund_value(Evening& e) {
  return refund(e, 2);
}

StepOutcome step_cross_day_refund(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto closed = ids_where(m.days, [](const DayModel& d) { return d.closed; });
  if (closed.empty()) return nothing("kapanmis gun yok");
  DayModel& day = m.days[e.pick_of(closed)];
  const bool cash = e.chance(0.5);
  const std::string method = cash ? kCash : kCard;
  auto left = [&] {
    auto get = [&](const std::map<std::string, Kurus>& map) { return map.contains(method) ? map.at(method) : 0; };
    return get(day.takings) - get(day.later_refunds) - get(day.cross_day_refunds);
  };
  // Now and then a tip taken that day goes back (a guest tipped twice): within the day's tips.
  Kurus tips = 0;
  for (const auto& [id, c] : m.checks)
    if (c.status == "closed" && c.closed_day_id == day.id) tips += c.tip;
  tips -= day.cross_day_refunds.contains("tip") ? day.cross_day_refunds.at("tip") : 0;
  const bool tip = tips >= 100 && e.chance(0.3);
  const Kurus kept = tip ? std::min(tips, left()) : left();
  // Mostly within what the day kept; now and then more, which the till must refuse.
  Kurus amount = kept > 100 && e.chance(0.8) ? e.pick(1, kept / 100) * 100 : e.pick(1, 60) * 100;
  if (amount <= 0) amount = 100;
  Answer a = e.attempt("pos_cross_day_sale_refund", Json{{"refDayId", day.id},
                                                         {"itemName", "Köfte"},
                                                         {"amount", lira(amount)},
                                                         {"isCash", cash},
                                                         {"note", "dünkü siparişin iadesi"},
                                                         {"approverPin", std::string(kManagerPin)},
                                                         {"isTip", tip}});
  std::string what = fmt::format("Z-{} gunune {} {} {}iade", day.z_no, method, lira_text(amount), tip ? "bahsis " : "");
  if (!a.ok) return outcome(a, what);
  if (amount > kept)
    e.broke("1 (onceki gun iadesi o gunun kalanini asamaz)",
            fmt::format("en cok {} (Z-{} {} ile kalan)", lira_text(std::max<Kurus>(0, kept)), day.z_no, method),
            lira_text(amount), what);
  day.cross_day_refunds[method] += amount;
  if (tip) day.cross_day_refunds["tip"] += amount;
  if (cash) m.cash(-amount);
  return outcome(a, what);
}

StepOutcome step_cross_day_correction(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto closed = ids_where(m.days, [](const DayModel& d) { return d.closed; });
  if (closed.empty()) return nothing("kapanmis gun yok");
  DayModel& day = m.days[e.pick_of(closed)];
  const Kurus amount = (e.chance(0.5) ? 1 : -1) * e.pick(1, 20) * 100;
  Answer a = e.attempt("pos_cross_day_cash_correction", Json{{"refDayId", day.id},
                                                             {"amountSigned", lira(amount)},
                                                             {"note", "sayım düzeltmesi"},
                                                             {"approverPin", std::string(kManagerPin)}});
  if (a.ok) m.cash(amount);
  return outcome(a, fmt::format("Z-{} gunu icin kasa duzeltmesi {}", day.z_no, lira_text(amount)));
}

namespace {

StepOutcome out_of_revenue(Evening& e, bool complimentary) {
  e.ensure_day();
  Model& m = e.model();
  auto lines = plan_lines(e, 2);
  if (lines.empty()) return nothing("satista urun yok");
  // Now and then the page sends a request again (its answer was lost): the same key, nothing new.
  std::string key = e.new_request(complimentary ? "ikram" : "personel");
  const bool again = !m.request_ids.empty() && e.chance(0.2);
  if (again) key = *std::next(m.request_ids.begin(), e.pick(0, static_cast<std::int64_t>(m.request_ids.size()) - 1));
  if (again && (key.starts_with("ikram") != complimentary)) key = e.new_request(complimentary ? "ikram" : "personel");
  Json input{{"note", nullptr},
             {"items", lines_json(lines)},
             {"reason", complimentary ? Json("musteri_sikayeti") : Json(nullptr)},
             {"approver_pin", std::string(kManagerPin)},
             {"beneficiary_staff_id", complimentary ? Json(nullptr) : Json(e.world().logged_in().id)},
             {"client_request_id", key}};
  Answer a = e.attempt(complimentary ? "pos_create_bedelsiz" : "pos_create_personnel_consumption", Json{{"input", input}});
  const char* label = complimentary ? "ikram" : "personel yemegi";
  if (!a.ok) return outcome(a, fmt::format("{} {}", label, lines_text(lines)));
  m.request_ids.insert(key);
  const std::int64_t id = a.value["local_id"].get<std::int64_t>();
  if (!m.orders.contains(id)) {
    OrderModel& o = record_order(e, a.value, complimentary ? "bedelsiz" : "personel", 0);
    o.status = "paid";
    o.request_id = key;
  }
  return outcome(a, fmt::format("{} #{}{}: {}", label, id, again ? " (ayni istek)" : "", lines_text(lines)));
}

}  // namespace

StepOutcome step_complimentary(Evening& e) {
  return out_of_revenue(e, true);
}
StepOutcome step_staff_meal(Evening& e) {
  return out_of_revenue(e, false);
}

StepOutcome step_cash_movement(Evening& e) {
  e.ensure_day();
  const bool in = e.chance(0.4);
  const Kurus amount = e.pick(1, 40) * 500;
  Answer a = e.attempt("pos_cash_movement_add", Json{{"kind", in ? "paid_in" : "paid_out"},
                                                     {"amount", lira(amount)},
                                                     {"reason", "diger"},
                                                     {"note", in ? "bozuk para" : "pazar alışverişi"},
                                                     {"idemUid", nullptr}});
  if (a.ok) e.model().cash(in ? amount : -amount);
  return outcome(a, fmt::format("kasa {} {}", in ? "giris" : "cikis", lira_text(amount)));
}

StepOutcome step_expense(Evening& e) {
  e.ensure_day();
  const Kurus amount = e.pick(1, 30) * 1000;
  const bool drawer = e.chance(0.7);
  Answer a = as_manager(e, [&] { return e.attempt("pos_expense_create", Json{{"input",
                                                   {{"business_id", e.pick(1, 3)},
                                                    {"supplier", "Manav Ali"},
                                                    {"invoice_no", nullptr},
                                                    {"category", "tedarik"},
                                                    {"amount_cents", amount},
                                                    {"vat_cents", 0},
                                                    {"payment_method", drawer ? kCash : kCard},
                                                    {"from_drawer", drawer},
                                                    {"paid_to", "Manav Ali"},
                                                    {"note", nullptr},
                                                    {"idem_uid", nullptr}}}}); });
  if (a.ok && drawer) e.model().cash(-amount);
  return outcome(a, fmt::format("gider {} {}", drawer ? "kasadan" : "kartla", lira_text(amount)));
}

StepOutcome step_account_payment(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  if (m.account_balance <= 0) return nothing("cari borc yok");
  const bool cash = e.chance(0.6);
  const Kurus amount = std::min<Kurus>(m.account_balance, e.pick(1, 20) * 1000);
  Answer a = as_manager(e, [&] {
    return e.attempt("pos_ar_record_payment", Json{{"accountId", e.world().account_id()},
                                                   {"amount", lira(amount)},
                                                   {"method", cash ? kCash : kCard},
                                                   {"note", nullptr},
                                                   {"idemUid", nullptr}});
  });
  if (a.ok) {
    m.account_balance -= amount;
    if (cash) m.cash(amount);
  }
  return outcome(a, fmt::format("cari tahsilat {} {}", cash ? kCash : kCard, lira_text(amount)));
}

}  // namespace morvika::evenings
