// Steps staff take less often, each of which a till has to get right all the same: a drawer movement
// corrected or taken back, a manager's approval asked with the wrong PIN, a sale sent again under its key, a
// free-text line, the tip pool paid out of the drawer, and syncs whose answers go astray.
#include <fmt/format.h>

#include <algorithm>

#include "evenings/rules.hpp"
#include "evenings/steps.hpp"

namespace morvika::evenings {
namespace {

// A drawer movement as the till keeps it: its signed effect on the drawer and the day it belongs to.
struct Movement {
  std::int64_t id = 0;
  std::string kind;
  Kurus amount = 0;
  std::string reason;
  std::int64_t day_id = 0;
  std::int64_t shift_id = 0;
  Kurus signed_amount() const { return kind == "paid_in" ? amount : -amount; }
};

// The drawer screen's own movements (another flow's, or one paying an expense, have their own ways back).
std::vector<Movement> screen_movements(Evening& e) {
  std::vector<Movement> out;
  e.with_db([&](db::Db& db) {
    auto st = db.query(
        "SELECT local_id, kind, amount, reason, day_session_id, COALESCE(shift_id, 0) FROM cash_movements WHERE "
        "reason = 'diger' AND "
        "local_id NOT IN (SELECT cash_movement_id FROM expenses WHERE cash_movement_id IS NOT NULL) ORDER BY local_id");
    if (!st) throw SimulatorFault{"kasa hareketleri okunamadi"};
    while (st->step().value_or(false)) {
      Movement m;
      m.id = st->get<std::int64_t>(0);
      m.kind = st->get<std::string>(1);
      m.amount = kurus(st->get<double>(2));
      m.reason = st->get<std::string>(3);
      m.day_id = st->get<std::int64_t>(4);
      m.shift_id = st->get<std::int64_t>(5);
      out.push_back(std::move(m));
    }
  });
  return out;
}

}  // namespace

StepOutcome step_cash_movement_edit(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  const std::int64_t today = open_day_id(e);
  std::vector<Movement> todays, earlier;
  // Today's of the open shift (one of a shift already counted would move a closed drawer's figures), or an
  // earlier day's.
  for (auto& mv : screen_movements(e)) {
    if (mv.day_id != today) earlier.push_back(mv);
    else if (m.open_shift && mv.shift_id == *m.open_shift) todays.push_back(mv);
  }
  // Mostly one of today's; now and then one of a closed day, which stays as the Z counted it.
  const bool closed_day = !earlier.empty() && (todays.empty() || e.chance(0.15));
  if (todays.empty() && !closed_day) return nothing("duzeltilecek kasa hareketi yok");
  const Movement mv = closed_day ? e.pick_of(earlier) : e.pick_of(todays);
  const bool remove = e.chance(0.35);
  Movement now = mv;
  if (!remove) {
    if (e.chance(0.3)) now.kind = mv.kind == "paid_in" ? "paid_out" : "paid_in";
    now.amount = e.pick(1, 40) * 500;
  }
  Answer a = as_manager(e, [&] {
    if (remove)
      return e.attempt("pos_cash_movement_delete", Json{{"localId", mv.id}, {"deleteReason", "yanlış girildi"}});
    return e.attempt("pos_cash_movement_edit", Json{{"localId", mv.id},
                                                    {"kind", now.kind},
                                                    {"amount", lira(now.amount)},
                                                    {"reason", "diger"},
                                                    {"note", "düzeltildi"},
                                                    {"editReason", "tutar yanlış girildi"}});
  });
  const std::string what =
      remove ? fmt::format("kasa hareketi #{} ({} {}) silindi", mv.id, mv.kind, lira_text(mv.amount))
             : fmt::format("kasa hareketi #{} {} {} -> {} {}", mv.id, mv.kind, lira_text(mv.amount), now.kind,
                           lira_text(now.amount));
  if (closed_day) {
    if (a.ok)
      e.broke("3 (kapanmis gunun kasa hareketi degismez)", "ret", "kabul",
              fmt::format("{} (gun #{})", what, mv.day_id));
    // The refusal is what a correct till answers: the step did what it meant to.
    return StepOutcome{what + " (kapanmis gun: reddedildi)", false};
  }
  if (!a.ok) return outcome(a, what);
  m.cash(remove ? -mv.signed_amount() : now.signed_amount() - mv.signed_amount());
  return outcome(a, what);
}

StepOutcome step_wrong_pin(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  // A PIN nobody has (a cashier may hold the right to approve some of these themselves).
  const std::string pin = e.chance(0.5) ? std::string("4321") : std::string("0000");
  struct Try {
    std::string command;
    Json args;
    std::string text;
  };
  std::vector<Try> tries;
  // Only what always asks a manager: a void or a cancel a cashier may make alone takes no PIN to refuse.
  for (const auto& [id, c] : m.checks) {
    if (c.status == "closed")
      tries.push_back({"pos_reopen_session", Json{{"sessionId", id}, {"reason", "yanlış yöntem"}, {"approverPin", pin}},
                       fmt::format("adisyon #{} yeniden acilisi", id)});
  }
  for (const auto& [id, d] : m.days) {
    if (d.closed)
      tries.push_back({"pos_cross_day_cash_correction",
                       Json{{"refDayId", id}, {"amountSigned", 10.0}, {"note", "sayım düzeltmesi"}, {"approverPin", pin}},
                       fmt::format("Z-{} duzeltmesi", d.z_no)});
  }
  if (tries.empty()) return nothing("yonetici onayi isteyen is yok");
  const Try& t = e.pick_of(tries);
  // A manager at the till approves by being logged in: the wrong PIN is a cashier's attempt.
  const Staff at_till = e.world().logged_in();
  if (at_till.manager) e.log_in(e.world().staff().back());
  Answer a = e.attempt(t.command, t.args);
  if (at_till.manager) e.log_in(at_till);
  const std::string what = fmt::format("{} yanlis PIN {} ile", t.text, pin);
  if (a.ok) {
    e.broke("8 (yonetici onayi yanlis PIN ile verilmez)", "ret", "kabul", what);
    return StepOutcome{what + " -> kabul edildi", false};
  }
  return StepOutcome{what + ": reddedildi", false};
}

StepOutcome step_repeat_request(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto lines = plan_lines(e, 3);
  if (lines.empty()) return nothing("satista urun yok");
  const bool card = e.chance(0.5);
  const std::string key = e.new_request("tezgah");
  Json input{{"customer_name", ""},
             {"payment_method", card ? kCard : kCash},
             {"cash_amount", nullptr},
             {"card_amount", nullptr},
             {"meal_card_amount", nullptr},
             {"meal_card_provider", nullptr},
             {"account_id", nullptr},
             {"items", lines_json(lines)},
             {"discount_type", nullptr},
             {"discount_value", nullptr},
             {"coupon", nullptr},
             {"client_request_id", key},
             {"approver_pin", nullptr}};
  Answer a = e.attempt("pos_create_order_counter", Json{{"input", input}});
  const std::string what = fmt::format("tezgah satisi {} ayni anahtarla iki kez", lines_text(lines));
  if (!a.ok) return outcome(a, what);
  const std::int64_t id = a.value["local_id"].get<std::int64_t>();
  OrderModel& o = record_order(e, a.value, "counter", 0);
  o.status = "paid";
  const Kurus total = kurus(a.value.value("total", 0.0));
  o.taken[card ? kCard : kCash] = total;
  money(e, card ? kCard : kCash, total);
  // The page's answer was lost: it sends the same request again, and the till answers the sale it made.
  Answer again = e.attempt("pos_create_order_counter", Json{{"input", input}});
  if (again.ok && again.value.value("local_id", std::int64_t{0}) != id)
    e.broke("8 (tekrarlanan istek yeni kayit yazmaz)", fmt::format("tezgah #{}", id),
            fmt::format("tezgah #{}", again.value.value("local_id", std::int64_t{0})), key);
  if (!again.ok)
    e.broke("8 (tekrarlanan istek ilk yanitini alir)", fmt::format("tezgah #{}", id), again.error, key);
  (void)m;
  return outcome(a, fmt::format("tezgah #{} {}: {} (tekrar: ayni satis)", id, lines_text(lines), lira_text(total)));
}

StepOutcome step_free_text_sale(Evening& e) {
  e.ensure_day();
  auto lines = plan_lines(e, 2);
  Json items = lines_json(lines);
  // A line typed at the till: no menu item, a name and a price of the cashier's.
  const Kurus price = e.pick(5, 80) * 100 + (e.chance(0.3) ? 50 : 0);
  const std::int64_t qty = e.chance(0.3) ? 2 : 1;
  items.push_back(Json{{"menu_item_id", nullptr},       {"name", "Serbest ürün"}, {"qty", qty},
                       {"unit_price", lira(price)},      {"modifiers", Json::array()}, {"line_note", nullptr},
                       {"station", "kitchen"},            {"pay_method", nullptr},   {"service_type", "dinein"},
                       {"business_id", nullptr}});
  const bool card = e.chance(0.5);
  Json input{{"customer_name", ""},
             {"payment_method", card ? kCard : kCash},
             {"cash_amount", nullptr},
             {"card_amount", nullptr},
             {"meal_card_amount", nullptr},
             {"meal_card_provider", nullptr},
             {"account_id", nullptr},
             {"items", items},
             {"discount_type", nullptr},
             {"discount_value", nullptr},
             {"coupon", nullptr},
             {"client_request_id", e.new_request("tezgah")},
             {"approver_pin", nullptr}};
  Answer a = e.attempt("pos_create_order_counter", Json{{"input", input}});
  const std::string what =
      fmt::format("tezgah satisi {}{}{}x serbest urun {}", lines_text(lines), lines.empty() ? "" : ", ", qty, lira_text(price));
  if (!a.ok) return outcome(a, what);
  OrderModel& o = record_order(e, a.value, "counter", 0);
  o.status = "paid";
  const Kurus total = kurus(a.value.value("total", 0.0));
  o.taken[card ? kCard : kCash] = total;
  money(e, card ? kCard : kCash, total);
  return outcome(a, fmt::format("tezgah #{} {}: {}", o.id, what, lira_text(total)));
}

StepOutcome step_tip_payout(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  // The pool is the tips of the checks closed in the business date; it is shared out once, out of the drawer.
  Kurus tips = 0;
  for (const auto& [id, c] : m.checks)
    if (c.status == "closed" && c.closed_day_id == open_day_id(e)) tips += c.tip;
  Json shares;
  Answer pool = as_manager(e, [&] {
    return e.attempt("pos_distribute_tip_pool", Json{{"fromDay", nullptr}, {"toDay", nullptr}, {"mode", "esit"}});
  });
  if (!pool.ok) return outcome(pool, "bahsis havuzu");
  Kurus total = 0;
  for (const Json& s : pool.value) total += kurus(s.at(2).get<double>());
  const bool paid_before = m.tips_paid_days.contains(open_day_id(e));
  if (total == 0 && tips == 0 && !paid_before) return nothing("bahsis havuzu bos");
  Answer a = as_manager(e, [&] {
    return e.attempt("pos_apply_tip_distribution", Json{{"fromDay", nullptr},
                                                        {"toDay", nullptr},
                                                        {"mode", "esit"},
                                                        {"approverPin", std::string(kManagerPin)},
                                                        {"paidFromDrawer", true}});
  });
  const std::string what = fmt::format("bahsis havuzu ({} kisi) {} kasadan", pool.value.size(), lira_text(total));
  // A day's tips are shared out once: a second payout is refused, which is what the step meant to see.
  if (paid_before && !a.ok) return StepOutcome{what + ": gun zaten dagitildi, reddedildi", false};
  if (!a.ok) return outcome(a, what);
  if (!m.tips_paid_days.insert(open_day_id(e)).second)
    e.broke("1 (bir gunun bahsisleri bir kez dagitilir)", "ret", "kabul", what);
  // The pool is the business date's (every day of it), shared by the till among the staff: the drawer gives
  // what the shares add up to.
  m.cash(-total);
  return outcome(a, what);
}

}  // namespace morvika::evenings
