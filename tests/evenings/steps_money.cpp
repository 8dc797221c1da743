// Money given back and money outside the sales: refunds in full, by quantity and by value alone, by every
// method; refunds and corrections of earlier days; complimentary orders and staff meals; cash movements,
// expenses and account payments. Rule 1 is held at every refund the till accepts.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "evenings/reckon.hpp"
#include "evenings/rules.hpp"
#include "evenings/steps.hpp"

namespace morvika::evenings {
namespace {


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

// What a method took of an order's money and gave back of it so far: a counter order's own, a check's (its
// standing payments, its payments given back and its orders' refunds).
std::pair<Kurus, Kurus> method_money(Model& m, const OrderModel& o, const CheckModel* check, const std::string& method) {
  Kurus took = 0, given = 0;
  if (check == nullptr) {
    took = o.taken.contains(method) ? o.taken.at(method) : 0;
    for (const auto& r : o.refunds)
      if (r.method == method) given += r.amount;
    return {took, given};
  }
  if (check->status == "written_off") {
    took = check->collected_at_write_off.contains(method) ? check->collected_at_write_off.at(method) : 0;
  } else {
    for (const auto& p : check->payments)
      if (p.method == method) took += p.amount;
  }
  given = check->refunded_payments_by.contains(method) ? check->refunded_payments_by.at(method) : 0;
  for (std::int64_t id : check->orders)
    for (const auto& r : m.orders[id].refunds)
      if (r.method == method) given += r.amount;
  return {took, given};
}

// What an order is worth as sold, and the slack the till's cash rounding leaves in it: a counter order what
// it took; a table order its goods after the discount with its share of the check's service charge.
std::pair<Kurus, Kurus> order_value(Model& m, const OrderModel& o, const CheckModel* check) {
  if (check == nullptr) {
    Kurus took = 0;
    for (const auto& [method, v] : o.taken) took += v;
    return {took, 0};
  }
  return {order_value_on_check(m, *check, o), std::llabs(check->rounding) + 1};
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
  // together what the check's standing payments took, an order of a check its own goods and service share.
  const auto [value, slack] = order_value(m, o, check);
  if (o.refunded() + r.amount > value + slack)
    e.broke("1 (bir siparis aldigindan fazlasini geri vermez)",
            fmt::format("en cok {} ({} degerinde, {} verildi)", lira_text(value - o.refunded()), lira_text(value),
                        lira_text(o.refunded())),
            lira_text(r.amount), what);
  if (check != nullptr) {
    Kurus given = check->refunded_payments;
    for (std::int64_t id : check->orders) given += m.orders[id].refunded();
    if (given + r.amount > check->taken())
      e.broke("1 (bir adisyon aldigindan fazlasini geri vermez)",
              fmt::format("en cok {} (adisyon #{} {} aldi, {} verildi)", lira_text(check->taken() - given), check->id,
                          lira_text(check->taken()), lira_text(given)),
              lira_text(r.amount), what);
  }
  // (b) A method gives back at most what it took of the check or order: a terminal gives back no money it
  // never took, meal-card credit never becomes cash.
  const auto [took, given] = method_money(m, o, check, method);
  if (given + r.amount > took)
    e.broke("1 (her yontem aldigindan fazlasini geri vermez)",
            fmt::format("{} ile en cok {} ({} aldi, {} verdi)", method, lira_text(std::max<Kurus>(0, took - given)),
                        lira_text(took), lira_text(given)),
            lira_text(r.amount), what);
  // (c) A full refund pays what is left of the order, or what is left of the method when that is less. An
  // order of a check with several orders gets a part of each way's takings of the check, which the till shares
  // over the orders by their value: there the way's part of this order is the till's, and a full refund pays at
  // most what is left (the check's own bounds above still hold it whole).
  if (req.full) {
    const Kurus left = std::min(value - o.refunded(), took - given);
    const bool shared = check != nullptr && check->orders.size() > 1 && left < value - o.refunded();
    if (shared ? r.amount > left : std::llabs(r.amount - left) > (left == value - o.refunded() ? slack : 0))
      e.broke("1 (tam iade kalanini oder)",
              fmt::format("{} (siparisin kalani {}, {} ile kalan {})", lira_text(left), lira_text(value - o.refunded()),
                          method, lira_text(took - given)),
              lira_text(r.amount), what);
  }
  // (d) Each line gives back at most its share after the discount, by quantity or by value alone.
  const auto nets = lines_after_discount(o);
  const auto values = line_values(m, o);
  for (std::size_t i = 0; i < req.lines.size(); ++i) {
    const RefundLineModel& rl = req.lines[i];
    for (std::size_t j = 0; j < o.lines.size(); ++j) {
      LineModel& l = o.lines[j];
      if (l.item_id != rl.item_id) continue;
      const Kurus budget = values[j] + (check != nullptr ? slack : 0);
      const Kurus cash_slack = method == kCash ? kCashStep / 2 : 0;
      if (rl.qty > 0 && l.qty > 0 && rl.amount > (nets[j] * rl.qty + l.qty - 1) / l.qty + cash_slack + 1)
        e.broke("1 (bir satir payindan fazlasini geri vermez)",
                fmt::format("{} adet {} icin en cok {}", rl.qty, req.names[i], lira_text((nets[j] * rl.qty + l.qty - 1) / l.qty)),
                lira_text(rl.amount), what);
      if (l.refunded + rl.amount > budget + cash_slack)
        e.broke("1 (bir satir payindan fazlasini geri vermez)",
                fmt::format("{} satirindan toplam en cok {} ({} once verildi)", req.names[i], lira_text(budget),
                            lira_text(l.refunded)),
                lira_text(l.refunded + rl.amount), what);
      l.refunded += rl.amount;
      l.refunded_qty += rl.qty;
      r.by_business[l.business_id] += r.amount;
    }
  }
  // (e) An account charge goes back to the account, and nothing else does.
  if (check == nullptr && o.taken.contains(kAccount) && method != kAccount)
    e.broke("1 (cari hesap borcu yalniz cariye iade edilir)", "account", method, what);
  // (f) A refund of an earlier day's sale is within what that day kept by the method, its cross-day refunds
  // counted.
  const std::int64_t sold = sold_day(m, o);
  if (sold != 0 && sold != open_day_id(e) && m.days.contains(sold)) {
    DayModel& d = m.days[sold];
    auto get = [&](const std::map<std::string, Kurus>& map) { return map.contains(method) ? map.at(method) : 0; };
    const Kurus kept = get(d.takings) - get(d.later_refunds) - get(d.cross_day_refunds);
    if (r.amount > kept)
      e.broke("1 (kapanmis gunun parasi bir kez geri verilir)",
              fmt::format("en cok {} (Z-{} {} ile kalan)", lira_text(std::max<Kurus>(0, kept)), d.z_no, method),
              lira_text(r.amount), what);
    d.later_refunds[method] += r.amount;
  }

  // The money goes back now, in the shift and the day that make the refund.
  money(e, method, -r.amount);
  // Stock comes back for the portions a restock names, from the line it names; a full one gives back what
  // each line still holds. A waste books the goods back and out again: the level stays.
  if (r.restock && req.disposition != "waste") {
    for (auto& l : o.lines) {
      if (l.void_line) continue;
      if (req.full) {
        const std::int64_t units = l.qty - std::min(l.qty, l.refunded_qty);
        if (units > 0) stock_move(m, l, -units);
      }
    }
    if (!req.full)
      for (const auto& rl : req.lines)
        for (auto& l : o.lines)
          if (l.item_id == rl.item_id && rl.qty > 0) stock_move(m, l, -rl.qty);
  }
  if (req.full) {
    const auto values = line_values(m, o);
    for (std::size_t i = 0; i < o.lines.size(); ++i) {
      o.lines[i].refunded_qty = o.lines[i].qty;
      r.by_business[o.lines[i].business_id] += values[i] - o.lines[i].refunded;
      o.lines[i].refunded = values[i];
    }
  }
  if (check != nullptr && !check->paid_at_refund) check->paid_at_refund = check->paid_by_method();
  o.refunds.push_back(std::move(r));
}

// What a refund of `o` moves off the open day's businesses and VAT rates, as the model reckons it: a line
// refund its line's business and rate; a full refund what each business and rate has left of the order.
void refund_moves(Model& m, const OrderModel& o, const RefundRequest& req, Kurus amount,
                  std::map<std::int64_t, Kurus>& business, std::map<double, Kurus>& vat) {
  if (!req.full) {
    for (const auto& rl : req.lines)
      for (const auto& l : o.lines)
        if (l.item_id == rl.item_id) {
          business[l.business_id] += amount;
          vat[l.vat_rate] -= amount;
        }
    return;
  }
  const auto values = line_values(m, o);
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    const Kurus left = values[i] - o.lines[i].refunded;
    business[o.lines[i].business_id] += left;
    vat[o.lines[i].vat_rate] -= left;
  }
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
      if (!l.void_line && l.qty > l.refunded_qty) live.push_back(&l);
    if (live.empty()) return nothing(fmt::format("siparis #{} satiri yok", o.id));
    const LineModel& l = *e.pick_of(live);
    const auto nets = lines_after_discount(o);
    Kurus net = 0;
    for (std::size_t j = 0; j < o.lines.size(); ++j)
      if (&o.lines[j] == &l) net = nets[j];
    RefundLineModel rl;
    rl.item_id = l.item_id;
    rl.menu_item_id = l.menu_item_id;
    if (how == 1) {
      rl.qty = e.pick(1, l.qty - l.refunded_qty);
      // The dialog sends the portions' share after the discount; a cashier typing the price sends the gross.
      const Kurus share = net * rl.qty / std::max<std::int64_t>(1, l.qty);
      rl.amount = e.chance(0.7) ? share : l.unit * rl.qty;
    } else {
      rl.qty = 0;
      rl.amount = e.pick(1, std::max<Kurus>(1, l.unit * l.qty / 100)) * 100 - (e.chance(0.3) ? e.pick(1, 99) : 0);
      rl.amount = std::max<Kurus>(1, rl.amount);
    }
    req.lines.push_back(rl);
    req.names.push_back(l.name);
    // As the dialog sends it: the line given back by its own id, beside its menu item.
    Json sent{{"name", l.name},
              {"qty", rl.qty},
              {"amount", lira(rl.amount)},
              {"menu_item_id", l.menu_item_id == 0 ? Json(nullptr) : Json(l.menu_item_id)}};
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
  // A refund takes its money back from the open day's VAT at the rates it was sold with and from the
  // businesses that sold it.
  std::optional<Rules::DaySums> before = Rules::day_sums(e);
  Answer a = e.attempt("pos_refund_order", Json{{"input", input}});
  const char* kind = how == 0 ? "tam" : how == 1 ? "adetle" : "tutarla";
  std::string what = fmt::format("siparis #{} {} iade {}{}", o.id, kind, method,
                                 req.full ? "" : fmt::format(" {} (satir #{}) {} adet {}", req.names[0], req.lines[0].item_id,
                                                             req.lines[0].qty, lira_text(req.lines[0].amount)));
  if (!a.ok) return outcome(a, what);
  const Kurus amount = kurus(a.value.value("amount", 0.0));
  if (before) {
    std::map<std::int64_t, Kurus> business;
    std::map<double, Kurus> vat;
    refund_moves(m, o, req, amount, business, vat);
    // The cash rounding a check or a cash sale holds lands on one of its businesses and rates: that much
    // either way is the till's.
    Kurus slack = check != nullptr ? std::llabs(check->rounding) : 0;
    if (check == nullptr && o.taken.contains(kCash)) slack = kCashStep / 2;
    slack += 2;
    // A full refund that one method could pay only in part: how the part falls on the businesses and rates
    // is the till's to choose; together they give back the amount.
    Kurus reckoned = 0;
    for (const auto& [b, v] : business) reckoned += v;
    if (req.full && std::llabs(reckoned - amount) > slack) slack = std::max(reckoned, amount);
    Rules::refund_moved(e, *before, vat, business, amount, slack, what);
  }
  book_refund(e, o, req, method, a.value);
  return outcome(a, fmt::format("{}: {} ({})", what, lira_text(amount),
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
  m.days[*m.open_day].given_for_earlier[method] += amount;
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
