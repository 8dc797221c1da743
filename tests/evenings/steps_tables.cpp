// Table service: checks opened, ordered on, moved, merged, paid in parts and closed every way, written off,
// reopened, corrected.
#include <fmt/format.h>

#include <algorithm>

#include "evenings/reckon.hpp"
#include "evenings/rules.hpp"
#include "evenings/steps.hpp"

namespace morvika::evenings {
namespace {

// Plays the table side of an evening against the till and keeps a Model of what the till should
// then hold. Each step picks a check or order from the model, sends one command through e.attempt,
// and writes the change into the model only when the answer is ok; with nothing to act on it
// returns nothing(...). Checks own lists of order ids and payments, and the at_close flag on a
// payment decides what a reopen or a change of method takes back. Closes read the session before
// they send the close, because the QR money and orders found there go into the reckoning.
// Differences between the answer and the model are reported through e.broke or the Rules
// functions.
constexpr int kTables = 6;
// Cash and card stand twice, so they fill four of the six entries a close picks from; the meal
// card and the account have one each.
constexpr const char* kCloseMethods[] = {kCash, kCash, kCard, kCard, kMealCard, kAccount};
// Only "hazirlandi_zayi" changes what the model does (see is_waste); the other reasons just travel
// with the request.
constexpr const char* kVoidReasons[] = {"yanlis_giris", "musteri_vazgecti", "stok_yok", "hazirlandi_zayi", "diger"};

// Returns ids, not references, so a caller can keep the list while it changes the model. Merged,
// closed and written-off checks are left out.
std::vector<std::int64_t> open_checks(Model& m) {
  return ids_where(m.checks, [](const CheckModel& c) { return c.status == "open"; });
}

// An open check to act on, or none.
std::optional<std::int64_t> some_open_check(Evening& e) {
  auto checks = open_checks(e.model());
  if (checks.empty()) return std::nullopt;
  return e.pick_of(checks);
}

// Derives free tables from the open checks alone, over ids 1 to kTables, so a table is free again
// as soon as its check is closed, merged, moved or written off. Returns none when every table has
// an open check.
std::optional<std::int64_t> free_table(Evening& e) {
  std::vector<std::int64_t> free;
  for (std::int64_t t = 1; t <= kTables; ++t) {
    bool taken = false;
    for (const auto& [id, c] : e.model().checks)
      if (c.status == "open" && c.table_id == t) taken = true;
    if (!taken) free.push_back(t);
  }
  if (free.empty()) return std::nullopt;
  return e.pick_of(free);
}

// A closed or written-off check, most often one of today's.
std::optional<std::int64_t> settled_check(Evening& e, bool written_off_too) {
  Model& m = e.model();
  auto settled = ids_where(m.checks, [&](const CheckModel& c) {
    return c.status == "closed" || (written_off_too && c.status == "written_off");
  });
  if (settled.empty()) return std::nullopt;
  // Without an open day this list stays empty and the pick falls through to all settled checks.
  // With checks of today it is used in about 80% of the picks, and the rest may reach back to
  // earlier days.
  auto today = ids_where(m.checks, [&](const CheckModel& c) {
    return (c.status == "closed" || (written_off_too && c.status == "written_off")) && m.open_day &&
           c.closed_day_id == *m.open_day;
  });
  if (!today.empty() && e.chance(0.8)) return e.pick_of(today);
  return e.pick_of(settled);
}

// A session without "remote_orders" gives an empty list, but each entry that is present must carry
// a numeric server_id.
std::vector<std::int64_t> qr_order_ids(const Json& session) {
  std::vector<std::int64_t> out;
  for (const Json& r : session.value("remote_orders", Json::array())) out.push_back(r["server_id"].get<std::int64_t>());
  return out;
}

// Reads a missing, null or non-numeric figure as 0, so an answer that leaves out its rounding
// compares equal to a rounding of zero.
Kurus k_of_answer(const Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_number() ? kurus(o[key].get<double>()) : 0;
}

// Goods already prepared and thrown away do not go back to stock, so voiding and amending skip the
// stock move for this reason.
bool is_waste(std::string_view reason) {
  return reason == "hazirlandi_zayi";
}

// What is still to pay on the check, as the till shows it before a payment.
Json payment_status(Evening& e, std::int64_t check) {
  return e.read("pos_session_payment_status", Json{{"sessionId", check}});
}

// The QR lines and online money the close takes with it: ownership of both is the rules' (rule 7).
void settle_check(Evening& e, CheckModel& c, const std::string& status) {
  Model& m = e.model();
  // Only open orders become closed; a void order keeps its status, which also stops a later reopen
  // from bringing it back to life. The day stored is the one open now, not the day the check was
  // opened.
  c.status = status;
  c.closed_day_id = open_day_id(e);
  for (std::int64_t id : c.orders) {
    auto it = m.orders.find(id);
    if (it != m.orders.end() && it->second.status == "open") it->second.status = "closed";
  }
}

void take_close_payment(Evening& e, CheckModel& c, const std::string& method, Kurus amount, Kurus rounding,
                        Kurus tip) {
  // The amount already includes the rounding, and the rounding is stored beside it so that the
  // exact debt can be found again. If 10.50 is taken in cash for a debt of 10.40, amount is 1050
  // and rounding 10, and step_check_method gets 1040 back. The final true is at_close, which marks
  // the payment as one that a reopen undoes.
  PaymentModel p{method, amount, tip, open_day_id(e), true};
  p.rounding = rounding;
  c.payments.push_back(p);
  money(e, method, amount);
  // The tip is not part of amount, so it has to be booked on its own: into the cash for a cash
  // close, onto the balance for an account close. Reopening and changing the method reverse these
  // same two bookings, so the three places must stay in step.
  if (method == kCash) e.model().cash(tip);
  // A tip closed onto the account is the guest's debt too.
  if (method == kAccount) e.model().account_balance += tip;
}

}  // namespace

StepOutcome step_open_check(Evening& e) {
  e.ensure_day();
  auto table = free_table(e);
  // With every table taken, any table is asked for, which leads to the case below where the till
  // answers with the check already open there.
  std::int64_t t = table ? *table : e.pick(1, kTables);
  const std::int64_t guests = e.pick(1, 5);
  Answer a = e.attempt("pos_open_session", Json{{"tableId", t}, {"guestCount", guests}});
  if (a.ok) {
    const std::int64_t id = a.value["local_id"].get<std::int64_t>();
    // A table with a check open opens that check: nothing new.
    if (auto found = e.model().checks.find(id); found != e.model().checks.end() && found->second.status == "open")
      return outcome(a, fmt::format("masa {} zaten acik: adisyon #{}", t, id));
    CheckModel c;
    c.id = id;
    c.table_id = t;
    c.status = "open";
    e.model().checks[c.id] = c;
    return outcome(a, fmt::format("masa {} acildi: adisyon #{}", t, c.id));
  }
  return outcome(a, fmt::format("masa {} acilis", t));
}

StepOutcome step_send_order(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  // Both the order and its repeat below rest on one check id, picked before the lines are planned.
  auto picked = some_open_check(e);
  if (!picked) return nothing("acik adisyon yok");
  const std::int64_t check = *picked;
  auto lines = plan_lines(e, 4);
  if (lines.empty()) return nothing("satista urun yok");
  Json input{{"session_id", check}, {"items", lines_json(lines)}, {"customer_note", nullptr}};
  // About one order in twelve carries the coupon. Its 1000 cents are the 10.00 shown in the step's
  // text.
  const bool coupon = e.chance(0.08);
  if (coupon) input["coupon"] = Json{{"campaign_id", 1}, {"campaign_name", "Hoş Geldin"}, {"discount_cents", 1000}};
  // Made once and kept, because the repeat further down must send the same id for the till to
  // recognise it.
  std::string request = e.new_request(fmt::format("masa-{}", check));
  Answer a = e.attempt("pos_send_order", Json{{"input", input}, {"clientRequestId", request}});
  if (a.ok) {
    const std::int64_t id = a.value["local_id"].get<std::int64_t>();
    // An id the model already holds is not recorded a second time, which would list the order
    // twice on its check.
    if (!m.orders.contains(id)) {
      OrderModel& o = record_order(e, a.value, "table", check);
      // The coupon is put on the order before order_priced is called, so that the pricing check
      // gets an order with its discount on it.
      if (coupon) {
        o.discount_type = "coupon";
        o.discount_value = 1000;
      }
      Rules::order_priced(e, o, a.value, "", fmt::format("adisyon #{} siparisi #{}", check, id));
      m.checks[check].orders.push_back(id);
    }
    // The page sends a request again when its answer was lost: the same order, nothing new.
    if (e.chance(0.1)) {
      // The repeated answer is compared and never recorded. Only a successful answer with a
      // different id breaks the rule; a refused repeat is passed over.
      Answer again = e.attempt("pos_send_order", Json{{"input", input}, {"clientRequestId", request}});
      if (again.ok && again.value["local_id"].get<std::int64_t>() != id)
        e.broke("8 (tekrarlanan istek yeni kayit yazmaz)", fmt::format("siparis #{}", id),
                fmt::format("siparis #{}", again.value["local_id"].get<std::int64_t>()), request);
    }
    return outcome(a, fmt::format("#{} adisyonuna siparis #{}: {}{}", check, id, lines_text(lines),
                                  coupon ? " (kupon 10.00)" : ""));
  }
  return outcome(a, fmt::format("#{} adisyonuna siparis: {}", check, lines_text(lines)));
}

StepOutcome step_transfer(Evening& e) {
  Model& m = e.model();
  auto picked = some_open_check(e);
  if (!picked) return nothing("acik adisyon yok");
  const std::int64_t check = *picked;
  auto table = free_table(e);
  // When no table is free the target may be an occupied one, even the check's own; the answer
  // decides whether the move counts.
  std::int64_t t = table ? *table : e.pick(1, kTables);
  Answer a = e.attempt("pos_transfer_session", Json{{"sessionId", check}, {"targetTableId", t}});
  // Orders and payments hang on the check, not on the table, so the table number is all that
  // changes.
  if (a.ok) m.checks[check].table_id = t;
  return outcome(a, fmt::format("#{} masa {} e tasindi", check, t));
}

StepOutcome step_merge(Evening& e) {
  Model& m = e.model();
  auto checks = open_checks(m);
  if (checks.size() < 2) return nothing("birlestirilecek iki adisyon yok");
  const std::int64_t source = e.pick_of(checks);
  std::int64_t target = e.pick_of(checks);
  // Takes the next check in the list, wrapping at the end, so source and target always differ.
  // With checks 4, 7, 9 and source 9 the index is (2 + 1) % 3 = 0, which gives 4. This needs at
  // least two checks, as the test above ensures.
  if (target == source) target = checks[(std::find(checks.begin(), checks.end(), source) - checks.begin() + 1) % checks.size()];
  Answer a = e.attempt("pos_merge_sessions", Json{{"sourceSessionId", source}, {"targetSessionId", target}});
  if (a.ok) {
    CheckModel& s = m.checks[source];
    CheckModel& t = m.checks[target];
    for (std::int64_t id : s.orders) {
      // The link is held on both sides, in the order's check_id and in the check's orders list,
      // and both have to move together; step_move_items relies on check_id to tell where an order
      // sits.
      m.orders[id].check_id = target;
      t.orders.push_back(id);
    }
    // The lists are copied aside before they are cleared, because step_unmerge can tell only from
    // them which orders and payments of the target came from this check.
    s.merged_orders = s.orders;
    s.orders.clear();
    for (auto& p : s.payments) t.payments.push_back(p);
    s.merged_payments = s.payments;
    s.payments.clear();
    // The source's tip goes with its orders to the check that will be closed; the source keeps its figure.
    t.tip += s.tip;
    s.status = "merged";
    s.merged_into = target;
  }
  return outcome(a, fmt::format("#{} -> #{} birlestirildi", source, target));
}

StepOutcome step_unmerge(Evening& e) {
  Model& m = e.model();
  // A merge is taken back while its table is still free (a check opened there since keeps it).
  auto merged = ids_where(m.checks, [&](const CheckModel& c) {
    const bool table_free = std::none_of(m.checks.begin(), m.checks.end(), [&](const auto& other) {
      return other.second.status == "open" && other.second.table_id == c.table_id;
    });
    return c.status == "merged" && !c.merged_orders.empty() && m.checks.contains(c.merged_into) &&
           m.checks.at(c.merged_into).status == "open" && (table_free || e.chance(0.1));
  });
  if (merged.empty()) return nothing("ayrilacak adisyon yok");
  // A merge is taken back before it reaches the cloud: mostly the latest.
  const std::int64_t source = e.chance(0.7) ? merged.back() : e.pick_of(merged);
  Answer a = e.attempt("pos_unmerge_session", Json{{"mergedSessionId", source}});
  if (a.ok) {
    CheckModel& s = m.checks[source];
    CheckModel& t = m.checks[s.merged_into];
    // Gives back just the orders recorded at the merge, so whatever was ordered on the target
    // since then stays there.
    for (std::int64_t id : s.merged_orders) {
      std::erase(t.orders, id);
      m.orders[id].check_id = source;
      s.orders.push_back(id);
    }
    for (const auto& p : s.merged_payments) {
      // Payments have no id to match on, so the first one with the same method and amount is
      // removed from the target. If both checks had paid 50.00 in cash, one 50.00 is left on each
      // whichever entry goes. Payments taken at a close never match.
      auto it = std::find_if(t.payments.begin(), t.payments.end(), [&](const PaymentModel& q) {
        return q.method == p.method && q.amount == p.amount && !q.at_close;
      });
      if (it != t.payments.end()) t.payments.erase(it);
      s.payments.push_back(p);
    }
    // The target's tip may have been reset since the merge: a refused close in close_check sets it
    // to 0. With a source tip of 500 the difference would then be -500, so it stops at 0.
    t.tip = std::max<Kurus>(0, t.tip - s.tip);
    s.merged_orders.clear();
    s.merged_payments.clear();
    s.status = "open";
    // The till may name the table the check comes back to; without one in the answer the old table
    // is kept.
    s.table_id = a.value.value("table_id", s.table_id);
  }
  return outcome(a, fmt::format("#{} ayrildi", source));
}

StepOutcome step_interim_payment(Evening& e) {
  Model& m = e.model();
  auto picked = some_open_check(e);
  if (!picked) return nothing("acik adisyon yok");
  const std::int64_t check = *picked;
  Json status = payment_status(e, check);
  const Kurus remaining = kurus(status["remaining"].get<double>());
  // Below 3.00 there is too little to split into whole liras and still leave a rest.
  if (remaining < 300) return nothing(fmt::format("#{} icin kalan az", check));
  // Whole liras that always leave at least one lira unpaid. With 12.50 remaining, 1250 / 100 - 1 =
  // 11, so at most 11.00 is taken and 1.50 stays open.
  const Kurus amount = e.pick(1, remaining / 100 - 1) * 100;
  const std::string method = e.pick_of(std::vector<std::string>{kCash, kCard, kMealCard});
  Json args{{"sessionId", check}, {"method", method}, {"amount", lira(amount)}, {"idemUid", nullptr}};
  if (method == kMealCard) args["mealCardProvider"] = kProvider;
  Answer a = e.attempt("pos_add_session_payment", args);
  if (a.ok) {
    // The false marks it as taken before the close, so a reopen or a change of method leaves it in
    // place.
    m.checks[check].payments.push_back(PaymentModel{method, amount, 0, open_day_id(e), false});
    money(e, method, amount);
  }
  return outcome(a, fmt::format("#{} ara odeme {} {}", check, method, lira_text(amount)));
}

namespace {

// Closes the check by one method; `service_only` charges a service on it whatever it sold (a table that sat
// and ordered nothing the till rang up).
StepOutcome close_check(Evening& e, std::int64_t check, bool service_only) {
  // Runs in a fixed order: choose method, service and tip, read the session, set the tip, note the
  // day's sums, close, then compare and record. The reads must come before the close, since they
  // give the state that the close is measured against.
  Model& m = e.model();
  const std::string method = e.pick_of(std::vector<std::string>(std::begin(kCloseMethods), std::end(kCloseMethods)));
  // A service charge goes with something served.
  const bool served = std::any_of(m.checks[check].orders.begin(), m.checks[check].orders.end(), [&](std::int64_t id) {
    return m.orders[id].status == "open" &&
           std::any_of(m.orders[id].lines.begin(), m.orders[id].lines.end(), [](const LineModel& l) { return !l.void_line; });
  });
  // Now and then a service charge on a check that sold nothing, which the till must refuse.
  const Kurus service = service_only || (served && e.chance(0.2)) || (!served && e.chance(0.3)) ? e.pick(5, 15) * 100 : 0;
  // Multiples of 5.00 up to 20.00 on about a quarter of the closes, and none chosen here for an
  // account close.
  const Kurus tip = method != kAccount && e.chance(0.25) ? e.pick(1, 4) * 500 : 0;
  Json before = payment_status(e, check);
  // What the guests paid by QR for the table, whole: the payment status shows it only up to the total before a
  // service charge, while the close counts it against the total with the charge.
  const Json session_before = e.read("pos_get_session", Json{{"sessionId", check}});
  const Kurus online = kurus(session_before["online_paid"].get<double>());
  const std::vector<std::int64_t> qr_orders = qr_order_ids(session_before);
  // The model takes the tip only if the till accepted it, so a refused tip does not turn up later
  // in the close payment.
  if (tip > 0 && e.attempt("pos_set_session_tip", Json{{"sessionId", check}, {"tip", lira(tip)}}).ok) m.checks[check].tip = tip;
  // A close puts the check's lines on the day's VAT at the rates they were sold with, and its QR lines at
  // their items' rates (a line the till's menu does not know at the rate the till gives its own such lines).
  // Read for a check without discounts, interim payments or a service charge, closed by card.
  std::optional<Rules::DaySums> sums;
  // Gross sales in kurus by VAT rate. Two lines at 10%, 2 x 45.00 and 1 x 30.00, add up to 9000 +
  // 3000 = 12000 under key 10.
  std::map<double, Kurus> vat;
  {
    const CheckModel& c = m.checks[check];
    // Only such a check can be compared line by line. A discount, a service charge or a reopened
    // close would move the day's figures by something other than the plain sum of unit times
    // quantity.
    bool plain = service == 0 && method == kCard && c.payments.empty() && c.reopen_count == 0;
    for (std::int64_t id : c.orders) {
      const OrderModel& o = m.orders[id];
      if (o.status == "void") continue;
      if (o.discount != 0) plain = false;
      for (const auto& l : o.lines)
        if (!l.void_line) vat[l.vat_rate] += l.unit * l.qty;
    }
    if (plain) {
      Json session = e.read("pos_get_session", Json{{"sessionId", check}});
      for (const Json& r : session.value("remote_orders", Json::array())) {
        for (const Json& line : r.value("items", Json::array())) {
          // Stays at 10 for a line that carries no uid or whose uid is not in the model's menu; a
          // match below replaces it with the item's own rate.
          double rate = 10;
          const std::string uid = line.value("menu_item_uid", Json()).is_string() ? line["menu_item_uid"].get<std::string>() : "";
          for (const auto& [id, item] : m.menu)
            if (!uid.empty() && item.uid == uid) rate = item.vat_rate;
          vat[rate] += kurus(line.value("line_total", 0.0));
        }
      }
      // Taken before the close, so that the sums afterwards can be compared by their difference.
      // It has a value only for a plain check, and that is what switches the comparison on further
      // down.
      sums = Rules::day_sums(e);
    }
  }
  Json args{{"sessionId", check},  {"serviceCharge", lira(service)}, {"paymentMethod", method},
            {"mealCardProvider", nullptr}, {"accountId", nullptr}, {"force", false}, {"approverPin", nullptr}};
  if (method == kMealCard) args["mealCardProvider"] = kProvider;
  if (method == kAccount) {
    args["accountId"] = e.world().account_id();
    // Account closes go with the manager's PIN about half the time, so both forms of the request
    // are tried.
    if (e.chance(0.5)) args["approverPin"] = std::string(kManagerPin);
  }
  Answer a = e.attempt("pos_close_session", args);
  if (!a.ok) {
    // The check stays open after a refusal, and a later close pays whatever c.tip holds. The tip
    // of this try is therefore taken back from the till and, if that succeeds, from the model.
    if (tip > 0 && e.attempt("pos_set_session_tip", Json{{"sessionId", check}, {"tip", 0.0}}).ok) m.checks[check].tip = 0;
    return outcome(a, fmt::format("#{} {} ile kapanis", check, method));
  }
  CheckModel& c = m.checks[check];
  // What the close took is the check's total as the model reckons it (its service charge as given now) less
  // what was paid before it, online and at the till; an overpaid check is refused.
  if (service > 0 && !served && qr_orders.empty())
    e.broke("1 (hicbir sey satmamis adisyon servis ucreti almaz)", "ret", fmt::format("servis {} alindi", lira_text(service)),
            fmt::format("adisyon #{}", check));
  const Rules::CloseFigures f = Rules::check_closed(e, c, a.value, method, service, online, qr_orders,
                                                    fmt::format("adisyon #{} {} kapanisi", check, method));
  const Kurus rounding = f.rounding, due = f.due;
  // Uses c.tip rather than the tip chosen above, because the check may carry one from a merge or
  // an earlier close. When nothing is due but there is a tip, a payment of 0 is still recorded to
  // hold it; with neither, no payment is written.
  if (due > 0 || c.tip > 0) take_close_payment(e, c, method, due + rounding, rounding, c.tip);
  c.rounding = rounding;
  // Kept on the check for the record, without a call to money, since the till did not take this
  // sum at the close. It is marked at_close so that a reopen drops it and the next close reads the
  // online sum afresh.
  if (online > 0) c.payments.push_back(PaymentModel{kOnline, online, 0, open_day_id(e), true});
  settle_check(e, c, "closed");
  if (sums) {
    Rules::day_sums_moved(e, *sums, vat, std::nullopt, std::nullopt, fmt::format("adisyon #{} kapanisi", check));
    // The filing check needs the till's own closing time, so it runs only when the answer gives
    // one as a string.
    if (a.value.contains("closed_at") && a.value["closed_at"].is_string())
      Rules::check_sale_filed_at(e, check, a.value["closed_at"].get<std::string>(), vat);
  }
  return outcome(a, fmt::format("#{} {} ile kapandi: {} (servis {}, bahsis {}, yuvarlama {})", check, method,
                                lira_text(due + rounding), lira_text(service), lira_text(c.tip), lira_text(rounding)));
}

}  // namespace

StepOutcome step_close_check(Evening& e) {
  auto picked = some_open_check(e);
  if (!picked) return nothing("acik adisyon yok");
  return close_check(e, *picked, false);
}

StepOutcome step_close_empty_check(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  // A table that sat, was served what the till never rang up (water, bread) and pays the service alone.
  std::vector<std::int64_t> empty = ids_where(m.checks, [&](const CheckModel& c) {
    // none_of is true for an empty list, so a check without orders qualifies just like one whose
    // orders are all void.
    return c.status == "open" && std::none_of(c.orders.begin(), c.orders.end(), [&](std::int64_t id) {
             return m.orders[id].status != "void";
           });
  });
  std::int64_t check = 0;
  if (!empty.empty()) {
    check = e.pick_of(empty);
  } else {
    auto table = free_table(e);
    if (!table) return nothing("bos masa yok");
    Answer opened = e.attempt("pos_open_session", Json{{"tableId", *table}, {"guestCount", 2}});
    if (!opened.ok) return outcome(opened, fmt::format("masa {} acilis", *table));
    // No such check is open, so a fresh one is opened and recorded first; close_check looks the
    // check up in the model and needs it there.
    CheckModel c;
    c.id = opened.value["local_id"].get<std::int64_t>();
    c.table_id = *table;
    c.status = "open";
    m.checks[c.id] = c;
    check = c.id;
  }
  StepOutcome out = close_check(e, check, true);
  out.text = "bos adisyon: " + out.text;
  return out;
}

StepOutcome step_close_split(Evening& e) {
  Model& m = e.model();
  auto picked = some_open_check(e);
  if (!picked) return nothing("acik adisyon yok");
  const std::int64_t check = *picked;
  Json before = payment_status(e, check);
  const Kurus remaining = kurus(before["remaining"].get<double>());
  const Json session_before = e.read("pos_get_session", Json{{"sessionId", check}});
  const Kurus online = kurus(session_before["online_paid"].get<double>());
  const std::vector<std::int64_t> qr_orders = qr_order_ids(session_before);
  // Under 2.00 the sum is too small to be worth dividing into parts.
  if (remaining < 200) return nothing(fmt::format("#{} icin bolunecek tutar yok", check));
  Split s = split_of(e, remaining);
  Json splits = Json::array();
  // Parts of zero are left out of the request, so the till sees just the methods that pay
  // something.
  if (s.cash > 0) splits.push_back(Json{{"method", kCash}, {"amount", lira(s.cash)}});
  if (s.card > 0) splits.push_back(Json{{"method", kCard}, {"amount", lira(s.card)}});
  if (s.meal > 0) splits.push_back(Json{{"method", kMealCard}, {"amount", lira(s.meal)}, {"meal_card_provider", kProvider}});
  Answer a = e.attempt("pos_close_session_split", Json{{"sessionId", check},
                                                       {"serviceCharge", 0.0},
                                                       {"splits", splits},
                                                       {"force", false},
                                                       {"approverPin", nullptr}});
  if (!a.ok) return outcome(a, fmt::format("#{} bolunerek kapanis", check));
  CheckModel& c = m.checks[check];
  Kurus prepaid = 0;
  for (const auto& p : c.payments)
    if (!p.at_close) prepaid += p.amount;
  // Any cash part makes the method "split"; without one the card is named. The returned rounding
  // is not used here, as the cash part's rounding is worked out and compared separately below.
  const Rules::CloseFigures f = Rules::check_closed(e, c, a.value, s.cash > 0 ? std::string("split") : std::string(kCard), 0,
                                                    online, qr_orders, fmt::format("adisyon #{} bolunerek kapanisi", check));
  // The parts are compared before rounding, because the rounding changes only what is handed over
  // in cash and not what the check owes.
  if (s.cash + s.card + s.meal != f.due)
    e.broke("1 (bolunmus kapanisin parcalari kalani oder)", lira_text(f.due), lira_text(s.cash + s.card + s.meal),
            fmt::format("adisyon #{}", check));
  // The cash parts are rounded to the step together.
  const Kurus rounding = s.cash > 0 ? cash_round(s.cash) - s.cash : 0;
  if (k_of_answer(a.value, "cash_rounding_diff") != rounding)
    e.broke("1 (bolunmus kapanisin nakit parcasi adima yuvarlanir)", lira_text(rounding),
            lira_text(k_of_answer(a.value, "cash_rounding_diff")), fmt::format("adisyon #{}", check));
  c.rounding = rounding;
  // The check's tip goes with the first cash part, else with the first part.
  if (s.cash > 0) take_close_payment(e, c, kCash, s.cash + rounding, rounding, c.tip);
  // The conditions on the tip let it through once: the card carries it only without cash, and the
  // meal card only without both.
  if (s.card > 0) take_close_payment(e, c, kCard, s.card, 0, s.cash > 0 ? 0 : c.tip);
  if (s.meal > 0) take_close_payment(e, c, kMealCard, s.meal, 0, s.cash > 0 || s.card > 0 ? 0 : c.tip);
  if (online > 0) c.payments.push_back(PaymentModel{kOnline, online, 0, open_day_id(e), true});
  settle_check(e, c, "closed");
  return outcome(a, fmt::format("#{} bolunerek kapandi: nakit {} (yuvarlama {}), kart {}, yemek karti {}", check,
                                lira_text(s.cash + rounding), lira_text(rounding), lira_text(s.card),
                                lira_text(s.meal)));
}

StepOutcome step_write_off(Evening& e) {
  Model& m = e.model();
  auto picked = some_open_check(e);
  if (!picked) return nothing("acik adisyon yok");
  const std::int64_t check = *picked;
  Answer a = e.attempt("pos_write_off_session", Json{{"sessionId", check},
                                                     {"reason", "müşteri ödemeden ayrıldı"},
                                                     {"approverPin", std::string(kManagerPin)}});
  if (a.ok) {
    CheckModel& c = m.checks[check];
    c.collected_at_write_off.clear();
    // Sums up what had been paid before the loss, by method. The payments stay on the check and no
    // money moves, since those sums were booked when they were taken.
    for (const auto& p : c.payments) c.collected_at_write_off[p.method] += p.amount;
    settle_check(e, c, "written_off");
  }
  return outcome(a, fmt::format("#{} kayba yazildi", check));
}

StepOutcome step_reopen_check(Evening& e) {
  Model& m = e.model();
  auto check = settled_check(e, true);
  if (!check) return nothing("kapanmis adisyon yok");
  Answer a = e.attempt("pos_reopen_session", Json{{"sessionId", *check},
                                                  {"reason", "yanlış yöntem"},
                                                  {"approverPin", std::string(kManagerPin)}});
  if (a.ok) {
    CheckModel& c = m.checks[*check];
    std::vector<PaymentModel> kept;
    for (const auto& p : c.payments) {
      // Part payments outlive the reopen, because the guest did pay them; the next close owes only
      // the rest.
      if (!p.at_close) {
        kept.push_back(p);
        continue;
      }
      // The close booked no money for the online sum, so there is none to take back. The entry is
      // simply dropped and written again by the next close.
      if (p.method == kOnline) continue;
      // Mirror of take_close_payment: the amount with its rounding goes out, then the tip from the
      // cash or from the account balance.
      money(e, p.method, -p.amount);
      if (p.method == kCash) m.cash(-p.tip);
      if (p.method == kAccount) m.account_balance -= p.tip;
    }
    c.payments = std::move(kept);
    c.status = "open";
    c.collected_at_write_off.clear();
    // A count above zero keeps this check out of the VAT comparison in close_check.
    ++c.reopen_count;
    for (std::int64_t id : c.orders) {
      auto it = m.orders.find(id);
      // Orders voided before the close stay void, because only those the close itself closed are
      // opened again.
      if (it != m.orders.end() && it->second.status == "closed") it->second.status = "open";
    }
  }
  return outcome(a, fmt::format("#{} yeniden acildi", *check));
}

StepOutcome step_void_order(Evening& e) {
  Model& m = e.model();
  auto orders = ids_where(m.orders, [&](const OrderModel& o) { return o.kind == "table" && o.status == "open"; });
  if (orders.empty()) return nothing("iptal edilecek masa siparisi yok");
  const std::int64_t order = e.pick_of(orders);
  const std::string reason = e.pick_of(std::vector<std::string>(std::begin(kVoidReasons), std::end(kVoidReasons)));
  Answer a = e.attempt("pos_void_order",
                       Json{{"orderId", order}, {"reason", reason}, {"approverPin", std::string(kManagerPin)}});
  if (a.ok) {
    OrderModel& o = m.orders[order];
    for (auto& l : o.lines) {
      // A line voided earlier has had its stock dealt with already; handling it again would give
      // the goods back twice.
      if (l.void_line) continue;
      // The negative quantity undoes the sale's stock move. For waste it is left out, since the
      // goods are gone although the sale is cancelled.
      if (!is_waste(reason)) stock_move(m, l, -l.qty);
      l.void_line = true;
    }
    o.status = "void";
  }
  return outcome(a, fmt::format("siparis #{} iptal ({})", order, reason));
}

StepOutcome step_amend_line(Evening& e) {
  Model& m = e.model();
  auto orders = ids_where(m.orders, [&](const OrderModel& o) {
    return o.kind == "table" && o.status == "open" &&
           std::any_of(o.lines.begin(), o.lines.end(), [](const LineModel& l) { return !l.void_line && l.qty > 0; });
  });
  if (orders.empty()) return nothing("duzeltilecek satir yok");
  OrderModel& o = m.orders[e.pick_of(orders)];
  std::vector<std::size_t> live;
  // Holds positions in o.lines. The filter above guarantees at least one, so the pick always has
  // something to choose from.
  for (std::size_t i = 0; i < o.lines.size(); ++i)
    if (!o.lines[i].void_line && o.lines[i].qty > 0) live.push_back(i);
  LineModel& line = o.lines[e.pick_of(live)];
  // Always lowers the quantity by at least one: a line of 3 becomes 2, 1 or 0. The filter on qty >
  // 0 keeps the range from being empty.
  const std::int64_t new_qty = e.pick(0, line.qty - 1);
  const std::string reason = e.pick_of(std::vector<std::string>(std::begin(kVoidReasons), std::end(kVoidReasons)));
  Answer a = e.attempt("pos_amend_order_item",
                       Json{{"orderId", o.id}, {"itemId", line.item_id}, {"newQty", new_qty}, {"reason", reason}});
  // Kept for the text, because line.qty is overwritten when the change succeeds.
  const std::int64_t was = line.qty;
  if (a.ok) {
    const std::int64_t removed = line.qty - new_qty;
    if (!is_waste(reason)) stock_move(m, line, -removed);
    line.qty = new_qty;
    // A line brought down to nothing counts as void, so later steps no longer pick it. The order
    // itself stays open even if this was its last live line.
    if (new_qty == 0) line.void_line = true;
    o.subtotal -= line.unit * removed;
    // The discount stays as it was while the subtotal shrinks, so it can exceed it: 8.00 of goods
    // under a 10.00 discount gives 0, not -2.00.
    o.total = std::max<Kurus>(0, o.subtotal - o.discount);
  }
  return outcome(a, fmt::format("siparis #{} {} {} -> {} ({})", o.id, line.name, was, new_qty, reason));
}

StepOutcome step_check_method(Evening& e) {
  Model& m = e.model();
  // The method of a close is put right before the close reaches the cloud (after, the check is reopened and
  // closed again): mostly the check closed last.
  auto closed = ids_where(m.checks, [](const CheckModel& c) { return c.status == "closed"; });
  // About 70% take the last id in the list; the rest go through settled_check, with false because
  // a written-off check has no close payment to change.
  auto check = !closed.empty() && e.chance(0.7) ? std::optional(closed.back()) : settled_check(e, false);
  if (!check) return nothing("kapanmis adisyon yok");
  const std::string method = e.pick_of(std::vector<std::string>{kCash, kCard, kMealCard});
  Json args{{"sessionId", *check}, {"newMethod", method}, {"mealCardProvider", nullptr},
            {"approverPin", std::string(kManagerPin)}};
  if (method == kMealCard) args["mealCardProvider"] = kProvider;
  Answer a = e.attempt("pos_change_session_payment", args);
  if (a.ok) {
    CheckModel& c = m.checks[*check];
    Kurus due = 0, tip = 0;
    std::vector<PaymentModel> kept;
    for (const auto& p : c.payments) {
      // Part payments and online money were not paid by the method being corrected, so they pass
      // through untouched.
      if (!p.at_close || p.method == kOnline) {
        kept.push_back(p);
        continue;
      }
      // Adds up the debt without the old rounding, since a new method may round differently or not
      // at all. A cash payment of 1050 with rounding 10 counts as 1040, and the answer's own
      // rounding is added below.
      due += p.amount - p.rounding;
      tip += p.tip;
      money(e, p.method, -p.amount);
      if (p.method == kCash) m.cash(-p.tip);
      if (p.method == kAccount) m.account_balance -= p.tip;
    }
    c.payments = std::move(kept);
    const Kurus rounding = kurus(a.value.value("cash_rounding_diff", 0.0));
    // The old close payments have been reversed one by one, so this single payment replaces them
    // and carries their tips together. A close split over several methods thus ends up under one
    // method.
    take_close_payment(e, c, method, due + rounding, rounding, tip);
    return outcome(a, fmt::format("#{} odeme yontemi {} oldu: {}", *check, method, lira_text(due + rounding)));
  }
  return outcome(a, fmt::format("#{} odeme yontemi {}", *check, method));
}

StepOutcome step_move_items(Evening& e) {
  Model& m = e.model();
  // Two live lines are required so that the source order still has one left after the move.
  auto orders = ids_where(m.orders, [&](const OrderModel& o) {
    return o.kind == "table" && o.status == "open" &&
           std::count_if(o.lines.begin(), o.lines.end(), [](const LineModel& l) { return !l.void_line; }) >= 2;
  });
  auto checks = open_checks(m);
  if (orders.empty() || checks.size() < 2) return nothing("tasinacak satir yok");
  OrderModel& from = m.orders[e.pick_of(orders)];
  std::int64_t target = e.pick_of(checks);
  // The target must be another check than the one the order is on, so the next in the list is
  // taken, wrapping at the end.
  if (target == from.check_id)
    target = checks[(std::find(checks.begin(), checks.end(), target) - checks.begin() + 1) % checks.size()];
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < from.lines.size(); ++i)
    if (!from.lines[i].void_line) live.push_back(i);
  // The picked value is itself a position in from.lines, not in live, so it can be used there
  // directly.
  const std::size_t moved = e.pick_of(live);
  Answer a = e.attempt("pos_move_order_items", Json{{"fromOrderId", from.id},
                                                     {"itemIds", Json::array({from.lines[moved].item_id})},
                                                     {"targetSessionId", target}});
  if (!a.ok) return outcome(a, fmt::format("siparis #{} satiri #{} e tasinma", from.id, target));
  // The answer holds the orders as they stand after the move: the source, and the target's new order.
  LineModel line = from.lines[moved];
  from.lines.erase(from.lines.begin() + static_cast<std::ptrdiff_t>(moved));
  from.subtotal -= line.unit * line.qty;
  from.total = std::max<Kurus>(0, from.subtotal - from.discount);
  for (const Json& order : a.value) {
    const std::int64_t id = order["local_id"].get<std::int64_t>();
    // Skips the source and any order the model already has, so only an order created by the move
    // is added, and only once.
    if (id == from.id || m.orders.contains(id)) continue;
    OrderModel o;
    o.id = id;
    o.kind = "table";
    o.check_id = target;
    o.status = "open";
    o.sold_day_id = open_day_id(e);
    // The new order's figures come from the till's answer, while the source's were reckoned here
    // from the line that left.
    o.subtotal = kurus(order.value("subtotal", 0.0));
    o.discount = kurus(order.value("discount_applied", 0.0));
    o.total = kurus(order.value("total", 0.0));
    for (const Json& item : order["items"]) {
      // Price, quantity and VAT rate travel unchanged from the moved line; only the item id is
      // new. No stock moves, as the goods were already sold.
      LineModel l = line;
      l.item_id = item["local_id"].get<std::int64_t>();
      o.lines.push_back(l);
    }
    m.orders[id] = o;
    m.checks[target].orders.push_back(id);
  }
  return outcome(a, fmt::format("siparis #{} {} satiri #{} adisyonuna tasindi", from.id, line.name, target));
}

StepOutcome step_refund_check_payment(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  // A payment taken on a check still open (paid in part, then too much) is given back the way it came.
  std::vector<std::pair<std::int64_t, std::string>> paid;  // check, method
  for (const auto& [id, c] : m.checks) {
    if (c.status != "open") continue;
    // What each method still holds: part payments less what was already given back. Cash of 50.00
    // and 30.00 with 20.00 returned leaves 60.00, and only methods above zero can be refunded.
    std::map<std::string, Kurus> net;
    for (const auto& p : c.payments)
      if (!p.at_close) net[p.method] += p.amount;
    for (const auto& [method, given] : c.refunded_payments_by) net[method] -= given;
    for (const auto& [method, amount] : net)
      if (amount > 0 && (method == kCash || method == kCard || method == kMealCard)) paid.emplace_back(id, method);
  }
  if (paid.empty()) return nothing("ara odemesi olan acik adisyon yok");
  const auto [check, method] = e.pick_of(paid);
  CheckModel& c = m.checks[check];
  // Reckoned again for the chosen pair, because the list holds just the check and the method.
  Kurus net = 0;
  for (const auto& p : c.payments)
    if (!p.at_close && p.method == method) net += p.amount;
  net -= c.refunded_payments_by[method];
  // Mostly within what the method took; now and then more, which the till refuses.
  const bool beyond = e.chance(0.1);
  // Normally whole liras up to net: 10.50 allows 1.00 to 10.00. Below one lira the pick gives 1.00
  // and min cuts it to net, so 0.60 is returned whole. In about one try in ten, 1.00 to 20.00 is
  // added on top of net.
  const Kurus amount = beyond ? net + e.pick(1, 20) * 100 : std::min<Kurus>(net, e.pick(1, std::max<Kurus>(1, net / 100)) * 100);
  Answer a = e.attempt("pos_refund_session_payment", Json{{"sessionId", check},
                                                          {"amount", lira(amount)},
                                                          {"method", method},
                                                          {"reason", "fazla çekildi"},
                                                          {"approverPin", std::string(kManagerPin)}});
  const std::string what = fmt::format("#{} ara odemesinden {} {} iade", check, method, lira_text(amount));
  if (beyond) {
    // If the till accepts too much, the breach is reported and the refund is still booked below,
    // so the model keeps following the till.
    if (a.ok) e.broke("1 (bir yontem aldigindan fazlasini geri vermez)", fmt::format("en cok {}", lira_text(net)),
                      lira_text(amount), what);
    if (!a.ok) return StepOutcome{what + ": alinandan fazla, reddedildi", false};
  }
  if (a.ok) {
    // The original payments are left as they are and refunds are counted beside them, so the net
    // must always be worked out from both.
    c.refunded_payments += amount;
    c.refunded_payments_by[method] += amount;
    money(e, method, -amount);
  }
  return outcome(a, what);
}

}  // namespace morvika::evenings

namespace morvika::evenings {

StepOutcome step_quick_item(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  auto picked = some_open_check(e);
  if (!picked) return nothing("acik adisyon yok");
  const std::int64_t check = *picked;
  // A line the waiter types on the check: mostly a name and a price of their own, now and then a menu item at
  // the menu's price.
  auto items = on_sale(m);
  const bool menu_item = !items.empty() && e.chance(0.3);
  // Null means a line typed by hand; the name, price and menuItemId below all depend on it. The
  // pick is made only when something is on sale.
  const MenuState* item = menu_item ? e.pick_of(items) : nullptr;
  const std::string name = item != nullptr ? item->name : "Ekmek arası";
  // A typed price lies between 3.00 and 60.00 in whole liras, with 0.50 more about three times in
  // ten, so that prices off the whole lira occur too.
  const Kurus price = item != nullptr ? item->price : e.pick(3, 60) * 100 + (e.chance(0.3) ? 50 : 0);
  const std::int64_t qty = e.chance(0.25) ? 2 : 1;
  Answer a = e.attempt("pos_quick_item_add", Json{{"sessionId", check},
                                                  {"name", name},
                                                  {"unitPrice", lira(price)},
                                                  {"qty", qty},
                                                  {"menuItemId", item != nullptr ? Json(item->id) : Json(nullptr)},
                                                  {"approverPin", nullptr}});
  const std::string what = fmt::format("#{} adisyonuna hizli urun {}x{} {}", check, qty, name, lira_text(price));
  if (!a.ok) return outcome(a, what);
  const std::int64_t id = a.value["local_id"].get<std::int64_t>();
  // The quick item arrives as an order of its own on the check, so it is recorded like a sent
  // order, and an id already known is not added twice.
  if (!m.orders.contains(id)) {
    record_order(e, a.value, "table", check);
    m.checks[check].orders.push_back(id);
  }
  return outcome(a, fmt::format("{}: siparis #{}", what, id));
}

}  // namespace morvika::evenings
