// The counter: sales paid at once and paid later, collections, cancels, edits of paid and unpaid orders,
// method switches and moves to a table.
#include <fmt/format.h>

#include <algorithm>

#include "evenings/reckon.hpp"
#include "evenings/rules.hpp"
#include "evenings/steps.hpp"

namespace morvika::evenings {
namespace {

// The last but one, "hazirlandi_zayi", is compared by its spelling in step_cancel_counter: it is
// the one reason that leaves the stock spent.
constexpr const char* kVoidReasons[] = {"yanlis_giris", "musteri_vazgecti", "stok_yok", "hazirlandi_zayi", "diger"};

// What a counter order holds by method, as the till answered it.
std::map<std::string, Kurus> taken_of(const Json& order) {
  std::map<std::string, Kurus> out;
  // An order unpaid or void holds nothing, so retake() with this empty map gives back whatever was
  // held before.
  if (order.value("payment_status", Json()) == "unpaid" || order.value("status", "") == "void") return out;
  // The default is a Json and not a string because the field may be present but null, and value()
  // with a string default throws on a null.
  const std::string method = order.value("payment_method", Json()).is_string() ? order["payment_method"].get<std::string>() : "";
  const Kurus total = kurus(order.value("total", 0.0));
  auto amount = [&](const char* key) {
    // A part that is missing or null counts as 0.
    return order.contains(key) && order[key].is_number() ? kurus(order[key].get<double>()) : 0;
  };
  // A split is read from its parts and never from the total; a single method holds the whole
  // total.
  if (method == "parcali") {
    out[kCash] = amount("cash_amount");
    out[kCard] = amount("card_amount");
    out[kMealCard] = amount("meal_card_amount");
  } else if (!method.empty()) {
    out[method] = total;
  }
  // Zero parts are dropped, so a split of 3000 cash, 2000 card and no meal card leaves two
  // entries. retake() reads an absent method as 0.
  std::erase_if(out, [](const auto& p) { return p.second == 0; });
  return out;
}

// Moves the difference between what the order held and what it holds now, at this moment.
void retake(Evening& e, OrderModel& o, const std::map<std::string, Kurus>& now_taken) {
  // Both sides are joined so that a method dropped from the order gives its money back and a new
  // one receives it. Going from 5000 cash to 5000 card moves -5000 in cash and +5000 on the card.
  std::set<std::string> methods;
  for (const auto& [m, v] : o.taken) methods.insert(m);
  for (const auto& [m, v] : now_taken) methods.insert(m);
  for (const auto& m : methods) {
    Kurus was = o.taken.contains(m) ? o.taken.at(m) : 0;
    Kurus is = now_taken.contains(m) ? now_taken.at(m) : 0;
    if (is != was) money(e, m, is - was);
  }
  // Replaced only after the loop, which compares against the old amounts. A second call with the
  // same map then moves nothing.
  o.taken = now_taken;
}

// The kind is checked here, so `keep` sees counter orders only; one that step_counter_to_table
// turned into a table order no longer comes up.
std::vector<std::int64_t> counter_orders(Model& m, const std::function<bool(const OrderModel&)>& keep) {
  return ids_where(m.orders, [&](const OrderModel& o) { return o.kind == "counter" && keep(o); });
}

// Corrections are mostly of today's sales (an earlier day's are frozen with its Z, which the till refuses to
// move): of `ids`, today's most of the time when there are any.
std::int64_t mostly_today(Evening& e, const std::vector<std::int64_t>& ids) {
  // Callers return early on an empty `ids`, so there is at least one order to pick from.
  std::vector<std::int64_t> today;
  for (std::int64_t id : ids)
    if (e.model().orders[id].sold_day_id == open_day_id(e)) today.push_back(id);
  if (!today.empty() && e.chance(0.85)) return e.pick_of(today);
  // This draw is from all the ids, today's included, so an earlier sale comes up less often than
  // the remaining 15% suggests.
  return e.pick_of(ids);
}

// The method of a payment as the page sends it, with its split.
struct Payment {
  std::string method;
  // The amounts stay null unless the method is a split.
  Json cash = nullptr, card = nullptr, meal = nullptr;
  Json provider = nullptr;
};

// One draw from 0 to 99 chooses: below 38 cash, 38 to 67 card, 68 to 79 meal card, 80 and up a
// split. With `split_ok` false the last band falls to cash as well, so a draw of 90 pays cash.
Payment payment_for(Evening& e, Kurus total, bool split_ok) {
  const int r = static_cast<int>(e.pick(0, 99));
  Payment p;
  if (r < 38 || (r >= 80 && !split_ok)) {
    p.method = kCash;
  } else if (r < 68) {
    p.method = kCard;
  } else if (r < 80) {
    p.method = kMealCard;
    p.provider = kProvider;
  } else {
    p.method = "parcali";
    Split s = split_of(e, total);
    p.cash = lira(s.cash);
    p.card = lira(s.card);
    p.meal = lira(s.meal);
    // A split names a provider only when some of it is paid by meal card.
    if (s.meal > 0) p.provider = kProvider;
  }
  return p;
}

// The payment as the collection and the method switch take it.
Json payment_args(Json args, const Payment& pay) {
  // `args` comes with the order's id already in it, since the two commands name that key
  // differently: orderLocalId for the collection, orderId for the switch.
  args["paymentMethod"] = pay.method;
  args["mealCardProvider"] = pay.provider;
  args["cashAmount"] = pay.cash;
  args["cardAmount"] = pay.card;
  args["mealCardAmount"] = pay.meal;
  return args;
}

}  // namespace

// Plans lines, discount and payment, sends the sale, and writes it into the model only when the
// till accepts it. Status, price and money taken are then read from the till's answer, not from
// what was sent.
StepOutcome step_counter_sale(Evening& e) {
  e.ensure_day();
  auto lines = plan_lines(e, 4);
  if (lines.empty()) return nothing("satista urun yok");
  // Added up before the till has answered, because the parts of a split have to be sent along with
  // the sale.
  Kurus subtotal = 0;
  for (const auto& l : lines) subtotal += l.unit() * l.qty;
  const int d = static_cast<int>(e.pick(0, 99));
  Json discount_type = nullptr, discount_value = nullptr, coupon = nullptr;
  // Out of 100 draws, 0 to 9 give a percentage, 10 to 17 an amount, 18 to 23 a coupon, the rest no
  // discount. The manager's PIN below is sent for d < 18, the two typed discounts, so the limits
  // have to change together.
  if (d < 10) {
    discount_type = "yuzde";
    discount_value = e.chance(0.5) ? 10.0 : 20.0;
  } else if (d < 18) {
    discount_type = "tutar";
    discount_value = static_cast<double>(e.pick(2, 10) * 2);
  } else if (d < 24) {
    coupon = Json{{"campaign_id", 1}, {"campaign_name", "Hoş Geldin"}, {"discount_cents", 1000}};
  }
  const bool discounted = !discount_type.is_null() || !coupon.is_null();
  const bool account = e.chance(0.08);
  // A split is cut from the subtotal before any discount, so a discounted sale takes none: with
  // 20000 of lines and 10% off, the parts would add up to 20000 against 18000 due.
  Payment pay = payment_for(e, subtotal, !discounted);
  // Replaces the whole payment, so no amount or provider of the drawn one is sent with an account
  // sale.
  if (account) pay = Payment{kAccount};
  const bool later = !account && e.chance(0.15);
  // The pay mode is a setting of the till, not a field of the sale, so it is switched around this
  // one request. The settings are read whole, one key is changed and all of it is sent back; the
  // lambda runs on the spot to build the arguments.
  if (later) e.read("pos_set_settings", [&] {
    Json s = e.read("pos_get_settings");
    s["counter_pay_mode"] = "pay_later";
    return Json{{"input", s}};
  }());
  Json input{{"customer_name", ""},
             {"payment_method", pay.method},
             {"cash_amount", pay.cash},
             {"card_amount", pay.card},
             {"meal_card_amount", pay.meal},
             {"meal_card_provider", pay.provider},
             {"account_id", account ? Json(e.world().account_id()) : Json(nullptr)},
             {"items", lines_json(lines)},
             {"discount_type", discount_type},
             {"discount_value", discount_value},
             {"coupon", coupon},
             {"client_request_id", e.new_request("tezgah")},
             {"approver_pin", d < 18 ? Json(std::string(kManagerPin)) : Json(nullptr)}};
  Answer a = e.attempt("pos_create_order_counter", Json{{"input", input}});
  // Switched back before the answer is looked at: the early return on a refusal would otherwise
  // leave the following sales in pay_later.
  if (later) e.read("pos_set_settings", [&] {
    Json s = e.read("pos_get_settings");
    s["counter_pay_mode"] = "immediate";
    return Json{{"input", s}};
  }());
  std::string what = fmt::format("{} {}{}{}", pay.method, lines_text(lines), discounted ? " indirimli" : "",
                                 later ? " (sonra odenecek)" : "");
  if (!a.ok) return outcome(a, "tezgah satisi " + what);
  OrderModel& o = record_order(e, a.value, "counter", 0);
  o.status = a.value.value("payment_status", Json()) == "unpaid" ? "unpaid" : "paid";
  if (account) o.account_id = e.world().account_id();
  // A coupon is kept in the model by its discount_cents (1000 here), a typed discount by the
  // number that was typed.
  if (coupon.is_object()) {
    o.discount_type = "coupon";
    o.discount_value = static_cast<double>(coupon["discount_cents"].get<Kurus>());
  } else if (discount_type.is_string()) {
    o.discount_type = discount_type.get<std::string>();
    o.discount_value = discount_value.get<double>();
  }
  Rules::order_priced(e, o, a.value, pay.method, fmt::format("tezgah #{}", o.id));
  // For a sale to be paid later taken_of() is empty, so no money moves until step_collect.
  retake(e, o, taken_of(a.value));
  return outcome(a, fmt::format("tezgah #{} {}: {}", o.id, what, lira_text(o.total)));
}

StepOutcome step_collect(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto unpaid = counter_orders(m, [](const OrderModel& o) { return o.status == "unpaid"; });
  if (unpaid.empty()) return nothing("tahsil edilecek siparis yok");
  OrderModel& o = m.orders[e.pick_of(unpaid)];
  // What is due already has the discount taken off, so a split is fine here: 20000 less 2000 is
  // split as 18000.
  Payment pay = payment_for(e, o.subtotal - o.discount, true);
  Answer a = e.attempt("pos_mark_counter_paid", payment_args(Json{{"orderLocalId", o.id}}, pay));
  if (!a.ok) return outcome(a, fmt::format("#{} tahsilat {}", o.id, pay.method));
  // The order is read back after the collection, and pricing and money are checked against that
  // reading.
  Json order = e.read("pos_get_order", Json{{"orderId", o.id}});
  o.status = "paid";
  Rules::order_priced(e, o, order, pay.method, fmt::format("tezgah #{} tahsilati", o.id));
  // The sale now belongs to the day it was collected, which mostly_today() and the day sums of an
  // edit go by.
  o.sold_day_id = open_day_id(e);
  retake(e, o, taken_of(order));
  return outcome(a, fmt::format("#{} tahsil edildi {}: {}", o.id, pay.method, lira_text(o.total)));
}

StepOutcome step_cancel_counter(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  // Account sales can be cancelled too, though the edit and the method switch leave them out.
  auto live = counter_orders(m, [](const OrderModel& o) { return o.status == "paid" || o.status == "unpaid"; });
  if (live.empty()) return nothing("iptal edilecek tezgah siparisi yok");
  OrderModel& o = m.orders[e.pick_of(live)];
  const std::string reason = e.pick_of(std::vector<std::string>(std::begin(kVoidReasons), std::end(kVoidReasons)));
  Answer a = e.attempt("pos_cancel_counter_order",
                       Json{{"orderId", o.id}, {"reason", reason}, {"approverPin", std::string(kManagerPin)}});
  if (a.ok) {
    // What the sale took goes back now, in the shift that cancels.
    retake(e, o, {});
    for (auto& l : o.lines) {
      // A positive quantity takes from stock and a negative one gives back: a cancelled line of 3
      // moves -3. Lines already void are skipped, and goods prepared and wasted stay spent.
      if (!l.void_line && reason != "hazirlandi_zayi") stock_move(m, l, -l.qty);
      l.void_line = true;
    }
    o.status = "void";
  }
  return outcome(a, fmt::format("tezgah #{} iptal ({})", o.id, reason));
}

// Rebuilds the editor's form from the till's order, makes one change, sends it, then pairs the
// answer's lines with the form by position to renew the model. The old model lines must stay in
// place until stock, business and day sums have been compared with them.
StepOutcome step_edit_order(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto live = counter_orders(m, [](const OrderModel& o) {
    return (o.status == "paid" || o.status == "unpaid") && !o.account_id;
  });
  if (live.empty()) return nothing("duzenlenecek tezgah siparisi yok");
  OrderModel& o = m.orders[mostly_today(e, live)];
  Json order = e.read("pos_get_order", Json{{"orderId", o.id}});
  // The form the editor fills from the order: every line as it stands.
  struct FormLine {
    Json json;
    std::optional<std::size_t> kept;  // the model's line it stands for
    // The same quantity as in `json`: the total is reckoned from this one and the till receives
    // the other, so both must change together.
    std::int64_t qty = 0;
  };
  std::vector<FormLine> form;
  std::vector<std::size_t> live_lines;
  for (std::size_t i = 0; i < o.lines.size(); ++i)
    if (!o.lines[i].void_line) live_lines.push_back(i);
  std::size_t k = 0;
  for (const Json& item : order["items"]) {
    if (item.value("status", "") == "void") continue;
    Json line{{"menu_item_id", item["menu_item_id"]},
              {"name", item["name_snapshot"]},
              {"qty", item["qty"]},
              {"unit_price", item["unit_price"]},
              {"modifiers", item.value("modifiers", Json::array())},
              {"line_note", item.value("line_note", Json())},
              {"station", item.value("station", "kitchen")},
              {"pay_method", nullptr},
              {"service_type", item.value("service_type", "dinein")},
              {"business_id", item.value("business_id", Json())}};
    form.push_back(FormLine{line, k < live_lines.size() ? std::optional(live_lines[k]) : std::nullopt,
                            item["qty"].get<std::int64_t>()});
    ++k;
  }
  std::string change;
  const int what = static_cast<int>(e.pick(0, 2));
  // An order of a single line only gets additions, so an edit never empties it.
  if (what == 0 || form.size() < 2) {
    auto add = plan_lines(e, 1);
    if (add.empty()) return nothing("satista urun yok");
    form.push_back(FormLine{line_json(*add[0].item, add[0].qty), std::nullopt, add[0].qty});
    change = "eklendi " + lines_text(add);
  } else if (what == 1) {
    FormLine& f = form[static_cast<std::size_t>(e.pick(0, static_cast<std::int64_t>(form.size()) - 1))];
    // Never below 1: a line of 1 that draws a decrease stays at 1, and the edit is sent with
    // nothing changed.
    f.qty = std::max<std::int64_t>(1, f.qty + (e.chance(0.5) ? 1 : -1));
    f.json["qty"] = f.qty;
    change = fmt::format("{} adedi {}", f.json["name"].get<std::string>(), f.qty);
  } else {
    const std::size_t gone = static_cast<std::size_t>(e.pick(0, static_cast<std::int64_t>(form.size()) - 1));
    change = "cikarildi " + form[gone].json["name"].get<std::string>();
    // The removed line's index leaves with its form entry, so kept_seen stays false for it and its
    // stock is given back further down.
    form.erase(form.begin() + static_cast<std::ptrdiff_t>(gone));
  }
  std::string method = order.value("payment_method", Json()).is_string() ? order["payment_method"].get<std::string>() : kCash;
  // Any method the editor does not offer here is sent as cash, as is a missing one.
  if (method != kCash && method != kCard && method != kMealCard && method != "parcali") method = kCash;
  Json items = Json::array();
  Kurus lines_total = 0;
  for (const auto& f : form) {
    items.push_back(f.json);
    lines_total += unit_with_modifiers(f.json) * f.qty;
  }
  // A split keeps its card and meal-card parts where they fit; the cash part takes the rest.
  Json cash = nullptr, card = nullptr, meal = nullptr;
  // With 3000 card and 2000 meal card, a new total of 8000 leaves 3000 for cash. If the total
  // falls to 4000 the two no longer fit, both become 0 and cash takes all 4000.
  if (method == "parcali") {
    Kurus c = kurus(order.value("card_amount", Json()).is_number() ? order["card_amount"].get<double>() : 0.0);
    Kurus mc = kurus(order.value("meal_card_amount", Json()).is_number() ? order["meal_card_amount"].get<double>() : 0.0);
    if (c + mc > lines_total) c = mc = 0;
    cash = lira(lines_total - c - mc);
    card = lira(c);
    meal = lira(mc);
  }
  Json input{{"customer_name", nullptr},
             {"payment_method", method},
             {"cash_amount", cash},
             {"card_amount", card},
             {"meal_card_amount", meal},
             {"meal_card_provider", method == kMealCard || (meal.is_number() && meal.get<double>() > 0) ? Json(kProvider) : Json(nullptr)},
             {"items", items},
             {"discount_type", order.value("discount_type", Json())},
             {"discount_value", order.value("discount_value", Json())},
             {"approver_pin", std::string(kManagerPin)}};
  // Only the two typed kinds go back as a discount; a coupon or anything else is sent as null.
  const std::string dt = input["discount_type"].is_string() ? input["discount_type"].get<std::string>() : "";
  if (dt != "tutar" && dt != "yuzde") {
    input["discount_type"] = nullptr;
    input["discount_value"] = nullptr;
  }
  // An edit of a paid sale of today moves the day's VAT and businesses by what it changed, at the rates and
  // businesses its lines were sold with (a discount spread anew over the lines is left aside).
  std::optional<Rules::DaySums> before;
  // Must be read before the edit is sent, or the sums would already include it.
  if (o.status == "paid" && o.sold_day_id == open_day_id(e) && o.discount == 0 && lines_total > 0) before = Rules::day_sums(e);
  Answer a = e.attempt("pos_update_order", Json{{"orderId", o.id}, {"input", input}, {"reprint", false}});
  if (!a.ok) return outcome(a, fmt::format("tezgah #{} duzenleme: {}", o.id, change));

  // The lines as sold are kept by what the form sent for them; only new lines are today's menu.
  std::vector<LineModel> lines;
  // Marks the old lines claimed by the answer. It keeps two twins from claiming the same line, and
  // what stays unmarked was removed.
  std::vector<bool> kept_seen(o.lines.size(), false);
  // A new line sells for its item's business by today's menu, a drink following the order's food.
  std::vector<RouteLine> route;
  // A pass of its own, since a drink's business depends on the food of the whole order, which may
  // come after it. One entry is pushed per live item, so route.size() is also the position in the
  // form.
  for (const Json& item : a.value["items"]) {
    if (item.value("status", "") == "void") continue;
    const FormLine* f = route.size() < form.size() ? &form[route.size()] : nullptr;
    route.push_back(RouteLine{item["menu_item_id"].is_number_integer() ? item["menu_item_id"].get<std::int64_t>() : 0,
                              item.value("business_id", Json()).is_number_integer() ? item["business_id"].get<std::int64_t>() : 0,
                              f != nullptr && f->kept ? o.lines[*f->kept].business_id : 0});
  }
  const auto routed = route_businesses(m, route);
  // Skips void items just as the first pass does, so the n-th line here matches the n-th entry of
  // `routed`; n is raised early, hence routed[n - 1] below.
  std::size_t n = 0;
  for (const Json& item : a.value["items"]) {
    if (item.value("status", "") == "void") continue;
    LineModel l;
    const FormLine* f = n < form.size() ? &form[n] : nullptr;
    ++n;
    if (f != nullptr && f->kept) {
      std::size_t kept = *f->kept;
      // The page cannot tell apart two lines alike in all it shows and sends (the product, its price and its
      // business): of such twins, the one the till kept is the one that stays, whatever else it was sold with.
      const std::int64_t row = item["local_id"].get<std::int64_t>();
      // Say twins have rows 11 and 12 and the form kept the second: if the till answers row 11,
      // `kept` moves to the first line. When no unclaimed twin has that row, the form's own line
      // stands.
      if (o.lines[kept].item_id != row) {
        for (std::size_t j = 0; j < o.lines.size(); ++j) {
          const LineModel& twin = o.lines[j];
          if (twin.item_id == row && !twin.void_line && !kept_seen[j] && twin.menu_item_id == o.lines[kept].menu_item_id &&
              twin.name == o.lines[kept].name && twin.unit == o.lines[kept].unit &&
              twin.business_id == o.lines[kept].business_id)
            kept = j;
        }
      }
      // The copy carries the name, price, VAT rate and business of the original sale; the quantity
      // comes from the answer. Stock moves by the difference only, so 2 to 3 takes one more.
      l = o.lines[kept];
      kept_seen[kept] = true;
      const std::int64_t was = l.qty;
      l.qty = item["qty"].get<std::int64_t>();
      stock_move(m, l, l.qty - was);
      // Units added to a kept line are a sale of today: an item off the menu sells no more of them.
      auto menu = m.menu.find(l.menu_item_id);
      // Lowering or leaving the quantity of a deleted item is allowed; only a raise breaks the
      // rule.
      if (l.qty > was && menu != m.menu.end() && menu->second.deleted)
        e.broke("8 (satistan kalkmis urun duzenlemede de satilmaz)", fmt::format("ret ({} menuden silindi)", l.name),
                fmt::format("{} adedi {} -> {} kabul edildi", l.name, was, l.qty), fmt::format("tezgah #{}", o.id));
    } else {
      l.menu_item_id = item["menu_item_id"].is_number_integer() ? item["menu_item_id"].get<std::int64_t>() : 0;
      l.name = item["name_snapshot"].get<std::string>();
      l.qty = item["qty"].get<std::int64_t>();
      l.unit = unit_with_modifiers(item);
      m.as_sold_now(l);
      // Set after as_sold_now(), so the routed business is the one that stands. If the till filed
      // another, that is reported and the model keeps its own.
      l.business_id = routed[n - 1];
      const std::int64_t filed = item.value("business_id", Json()).is_number_integer() ? item["business_id"].get<std::int64_t>() : 0;
      if (filed != l.business_id)
        e.broke("4 (satir, urunun isletmesine satilir; icecek yemegin isletmesine gider)",
                fmt::format("{} isletme {}", l.name, l.business_id), fmt::format("isletme {}", filed),
                fmt::format("tezgah #{} duzenlemesinde yeni satir", o.id));
      stock_move(m, l, l.qty);
    }
    l.sold_qty = l.qty;
    // The till's row id is renewed on each edit, as the twin search of the next one compares
    // against it.
    l.item_id = item["local_id"].get<std::int64_t>();
    lines.push_back(std::move(l));
  }
  for (std::size_t i = 0; i < o.lines.size(); ++i)
    if (!o.lines[i].void_line && !kept_seen[i]) stock_move(m, o.lines[i], -o.lines[i].qty);
  if (before && kurus(a.value.value("discount_applied", 0.0)) == 0) {
    // Old lines are taken out and new ones put in, leaving the net change: 2 units of 5000
    // becoming 3 give -10000 + 15000 = +5000 for that rate and business. A line that moved between
    // rates would show in both.
    std::map<double, Kurus> vat;
    std::map<std::int64_t, Kurus> gross;
    for (const auto& l : o.lines) {
      if (l.void_line) continue;
      vat[l.vat_rate] -= l.unit * l.qty;
      gross[l.business_id] -= l.unit * l.qty;
    }
    for (const auto& l : lines) {
      vat[l.vat_rate] += l.unit * l.qty;
      gross[l.business_id] += l.unit * l.qty;
    }
    Rules::day_sums_moved(e, *before, vat, gross, {}, fmt::format("tezgah #{} duzenlemesi ({})", o.id, change));
  }
  // From here on the indices in `kept` no longer refer to these lines.
  o.lines = std::move(lines);
  {
    // A typed discount is asked anew; a coupon stays while the lines add up to what it was given for.
    Kurus subtotal = 0;
    for (const auto& l : o.lines) subtotal += l.void_line ? 0 : l.unit * l.qty;
    if (dt == "tutar" || dt == "yuzde") {
      o.discount_type = dt;
      o.discount_value = input["discount_value"].is_number() ? input["discount_value"].get<double>() : 0.0;
    } else if (o.discount_type != "coupon" || subtotal != o.subtotal) {
      // A coupon is dropped once the lines add up to something else: given on 20000, it goes when
      // an added line makes 25000, but survives an edit that left the quantity at 1.
      o.discount_type.clear();
      o.discount_value = 0;
    }
    if (o.discount_type == "coupon") o.discount_value = static_cast<double>(o.discount);
  }
  Rules::order_priced(e, o, a.value, method, fmt::format("tezgah #{} duzenlemesi", o.id));
  // An unpaid order holds no money yet, so its edit moves none.
  if (o.status == "paid") retake(e, o, taken_of(a.value));
  return outcome(a, fmt::format("tezgah #{} duzenlendi ({}): {}", o.id, change, lira_text(o.total)));
}

StepOutcome step_counter_method(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto paid = counter_orders(m, [](const OrderModel& o) { return o.status == "paid" && !o.account_id; });
  if (paid.empty()) return nothing("yontemi degisecek siparis yok");
  OrderModel& o = m.orders[mostly_today(e, paid)];
  // The new payment covers the same amount due; lines, stock and the day of the sale stay as they
  // are.
  Payment pay = payment_for(e, o.subtotal - o.discount, true);
  Answer a = e.attempt("pos_change_payment_method", payment_args(Json{{"orderId", o.id}}, pay));
  if (!a.ok) return outcome(a, fmt::format("tezgah #{} yontem {}", o.id, pay.method));
  Rules::order_priced(e, o, a.value, pay.method, fmt::format("tezgah #{} yontem degisimi", o.id));
  // The whole switch is booked now, also for a sale of an earlier day: the old method gives back
  // and the new one receives.
  retake(e, o, taken_of(a.value));
  return outcome(a, fmt::format("tezgah #{} yontem {} oldu: {}", o.id, pay.method, lira_text(o.total)));
}

StepOutcome step_counter_to_table(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto unpaid = counter_orders(m, [](const OrderModel& o) { return o.status == "unpaid"; });
  if (unpaid.empty()) return nothing("masaya tasinacak siparis yok");
  OrderModel& o = m.orders[e.pick_of(unpaid)];
  std::vector<std::int64_t> free;
  // A table counts as free when no open check of the model sits on it.
  for (std::int64_t t = 1; t <= 6; ++t) {
    bool taken = false;
    for (const auto& [id, c] : m.checks)
      if (c.status == "open" && c.table_id == t) taken = true;
    if (!taken) free.push_back(t);
  }
  if (free.empty()) return nothing("bos masa yok");
  const std::int64_t table = e.pick_of(free);
  Answer a = e.attempt("pos_convert_counter_to_session",
                       Json{{"orderId", o.id}, {"tableId", table}, {"guestCount", 2}});
  if (!a.ok) return outcome(a, fmt::format("tezgah #{} masa {} e", o.id, table));
  CheckModel c;
  c.id = a.value["local_id"].get<std::int64_t>();
  c.table_id = table;
  c.status = "open";
  // The order moves as it was sold: a table order of the new check.
  for (const Json& order : a.value["orders"]) {
    const std::int64_t id = order["local_id"].get<std::int64_t>();
    // The till may answer with the same order or with a new one. The same id means this order
    // itself becomes the table's, with its lines untouched.
    if (id == o.id) {
      o.kind = "table";
      o.check_id = c.id;
      o.status = "open";
      c.orders.push_back(id);
      continue;
    }
    // A new order of the check carrying the lines: they keep what they were sold with.
    OrderModel moved = o;
    // The copy is taken before the original is voided below, so its lines stay live.
    moved.id = id;
    moved.kind = "table";
    moved.check_id = c.id;
    moved.status = "open";
    std::size_t i = 0;
    for (const Json& item : order["items"]) {
      // Rows are paired by position, and items beyond the model's lines are ignored.
      if (i < moved.lines.size()) moved.lines[i].item_id = item["local_id"].get<std::int64_t>();
      ++i;
    }
    // The counter order ends without stock going back or money moving: its goods live on in the
    // copy, and being unpaid it held nothing.
    o.status = "void";
    for (auto& l : o.lines) l.void_line = true;
    m.orders[id] = moved;
    c.orders.push_back(id);
  }
  // Stored last, as a copy, once all its orders are listed.
  m.checks[c.id] = c;
  return outcome(a, fmt::format("tezgah #{} masa {} e tasindi: adisyon #{}", o.id, table, c.id));
}

}  // namespace morvika::evenings
