// What happens around the sales: the menu changed in the cloud mid-evening, recipes made heavier, stock
// counted and imported, the drawer handed over, the day closed (with its counts) and reopened, the cloud
// synced (answering, late, failing or silent), guests ordering and paying through the QR page, and a backup
// taken and restored.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "evenings/rules.hpp"
#include "evenings/steps.hpp"
#include "util/timestamp.hpp"

namespace morvika::evenings {
namespace {

// The cloud's record of a menu item the till sells, by the till's id.
std::optional<CloudMenuItem> cloud_item(Evening& e, std::int64_t id) {
  const MenuState& m = e.model().menu.at(id);
  for (auto item : e.world().cloud().menu())
    if (item.uid == m.uid) return item;
  return std::nullopt;
}

// An item on sale, and its cloud record.
std::optional<std::pair<std::int64_t, CloudMenuItem>> pick_cloud_item(Evening& e) {
  auto items = on_sale(e.model());
  if (items.empty()) return std::nullopt;
  const MenuState* m = e.pick_of(items);
  auto c = cloud_item(e, m->id);
  if (!c) return std::nullopt;
  return std::pair{m->id, *c};
}

}  // namespace

namespace {

// The owner changes an item in the cloud's back office: the till hears of it at its next sync.
StepOutcome change_in_cloud(Evening& e, const std::function<std::string(CloudMenuItem&)>& change) {
  auto item = pick_cloud_item(e);
  if (!item) return nothing("urun yok");
  CloudMenuItem c = item->second;
  std::string text = change(c);
  e.world().cloud().menu_put(c);
  return StepOutcome{"bulutta " + text};
}

// The open checks the cloud knows as open on their table, with the table: guests order and pay for those.
std::vector<std::pair<std::int64_t, std::int64_t>> checks_the_cloud_knows(Evening& e) {
  std::vector<std::pair<std::int64_t, std::int64_t>> known;
  for (const auto& [id, c] : e.model().checks) {
    if (c.status != "open") continue;
    auto cc = e.world().cloud().open_check_on(c.table_id);
    if (cc && cc->local_id == id) known.emplace_back(id, c.table_id);
  }
  return known;
}

}  // namespace

StepOutcome step_menu_price(Evening& e) {
  const double factor = 0.8 + 0.05 * static_cast<double>(e.pick(0, 9));
  return change_in_cloud(e, [&](CloudMenuItem& c) {
    c.price = std::round(c.price * factor * 20.0) / 20.0;
    return fmt::format("{} fiyati {:.2f} oldu (bir sonraki senkronla)", c.name, c.price);
  });
}

StepOutcome step_menu_vat(Evening& e) {
  return change_in_cloud(e, [](CloudMenuItem& c) {
    c.vat_rate = c.vat_rate == 10 ? 20 : 10;
    return fmt::format("{} KDV %{:.0f} oldu", c.name, c.vat_rate);
  });
}

StepOutcome step_menu_business(Evening& e) {
  return change_in_cloud(e, [](CloudMenuItem& c) {
    c.business_id = c.business_id % 3 + 1;
    return fmt::format("{} isletme {} e gecti", c.name, c.business_id);
  });
}

StepOutcome step_menu_delete(Evening& e) {
  if (on_sale(e.model()).size() <= 8) return nothing("menude az urun kaldi");
  return change_in_cloud(e, [](CloudMenuItem& c) {
    c.deleted = true;
    return fmt::format("{} silindi", c.name);
  });
}

StepOutcome step_recipe_change(Evening& e) {
  Model& m = e.model();
  auto items = ids_where(m.menu, [](const MenuState& s) { return !s.deleted && !s.recipe.empty(); });
  if (items.empty()) return nothing("recetesi olan urun yok");
  MenuState& item = m.menu[e.pick_of(items)];
  auto recipe = item.recipe;
  const double factor = 1.1 + 0.1 * static_cast<double>(e.pick(0, 4));
  Json lines = Json::array();
  for (auto& [stock, qty] : recipe) {
    qty = std::round(qty * factor * 1000.0) / 1000.0;
    lines.push_back(Json{{"stock_item_id", stock}, {"qty_per_unit", qty}});
  }
  // The recipes are the manager's to change.
  Answer a = as_manager(e, [&] { return e.attempt("pos_recipe_set", Json{{"menuItemId", item.id}, {"lines", lines}}); });
  if (a.ok) item.recipe = recipe;
  return outcome(a, fmt::format("{} recetesi x{:.1f}", item.name, factor));
}

StepOutcome step_stock_count(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  const auto& stock = e.world().stock();
  const StockEntry& s = e.pick_of(stock);
  // The counter reads the scale to the gram, or the litre to the centilitre.
  const double counted = std::max(0.0, std::round((m.stock[s.id] - 0.01 * static_cast<double>(e.pick(0, 30))) * 100.0) / 100.0);
  Answer a = as_manager(e, [&] {
    return e.attempt("pos_stock_count_finalize",
                     Json{{"lines", Json::array({Json{{"stock_item_id", s.id}, {"counted_qty", counted}}})}});
  });
  if (a.ok) m.stock[s.id] = counted;
  return outcome(a, fmt::format("{} sayildi: {:.2f}", s.name, counted));
}

StepOutcome step_stock_import(Evening& e) {
  Model& m = e.model();
  const auto& stock = e.world().stock();
  const StockEntry& s = e.pick_of(stock);
  const double qty = std::round((10.0 + static_cast<double>(e.pick(0, 20000)) / 1000.0) * 1000.0) / 1000.0;
  std::filesystem::path file = e.world().import_dir() / "stok.csv";
  {
    std::ofstream out(file, std::ios::trunc);
    out << "ad,birim,miktar\n" << s.name << "," << s.unit << "," << fmt::format("{:.3f}", qty) << "\n";
  }
  Answer a = as_manager(e, [&] { return e.attempt("pos_stock_import_commit", Json{{"path", file.string()}}); });
  // The import sets the level to the file's quantity.
  if (a.ok) m.stock[s.id] = qty;
  return outcome(a, fmt::format("{} ice aktarildi: {:.3f}", s.name, qty));
}

namespace {

// What a count of the drawer is off the expected by: mostly nothing, now and then some coins or a note.
Kurus miscount(Evening& e) {
  if (!e.chance(0.3)) return 0;
  return (e.chance(0.5) ? 1 : -1) * e.pick(1, 40) * 50;
}

}  // namespace

StepOutcome step_handover(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  ShiftModel& shift = m.shifts[*m.open_shift];
  // Now and then the count is off the expected: the difference is recorded, and what was counted is the next
  // cashier's float.
  const Kurus counted = std::max<Kurus>(0, shift.opening + shift.cash_flow + miscount(e));
  const auto& staff = e.world().staff();
  std::vector<Staff> others;
  for (const auto& s : staff)
    if (s.id != e.world().logged_in().id) others.push_back(s);
  const Staff next = e.pick_of(others);
  Answer a = e.attempt("pos_shift_handover", Json{{"countedCash", lira(counted)},
                                                  {"note", nullptr},
                                                  {"newStaffPin", next.pin},
                                                  {"varianceReason", "sayım farkı"},
                                                  {"approverPin", std::string(kManagerPin)}});
  if (!a.ok) return outcome(a, fmt::format("devir {} -> {}", e.world().logged_in().name, next.name));
  Rules::shift_closed(e, shift);
  e.world().set_logged_in(next.id);
  m.shift_opened(a.value["id"].get<std::int64_t>(), shift.day_id, counted);
  return outcome(a, fmt::format("kasa {} sayilip {} devredildi", lira_text(counted), next.name));
}

namespace {

StepOutcome sync_in(Evening& e, CloudMode mode);

// Closes the open day (its shift first); then, with `reopen` of a chance, the manager opens it again at once.
StepOutcome close_day(Evening& e, double reopen) {
  e.ensure_day();
  Model& m = e.model();
  DayModel& day = m.days[*m.open_day];
  ShiftModel& shift = m.shifts[*m.open_shift];
  const Kurus shift_counted = std::max<Kurus>(0, shift.opening + shift.cash_flow + miscount(e));
  Answer closed_shift = e.attempt("pos_shift_close", Json{{"countedCash", lira(shift_counted)},
                                                          {"note", nullptr},
                                                          {"force", true},
                                                          {"varianceReason", "sayım farkı"},
                                                          {"approverPin", std::string(kManagerPin)}});
  if (!closed_shift.ok) return outcome(closed_shift, "vardiya kapanisi");
  Rules::shift_closed(e, shift);
  m.open_shift.reset();
  const bool carry = std::any_of(m.checks.begin(), m.checks.end(), [](const auto& c) { return c.second.status == "open"; });
  // A close that carries open tables over takes no reason for a difference: its count is the expected.
  const Kurus counted = std::max<Kurus>(0, day.opening + day.cash_flow + (carry ? 0 : miscount(e)));
  Answer a = carry ? e.attempt("pos_day_close_carry", Json{{"countedCash", lira(counted)},
                                                           {"note", "açık masalar devredildi"},
                                                           {"approverPin", std::string(kManagerPin)},
                                                           {"countedCard", nullptr},
                                                           {"countedMealCard", nullptr}})
                   : e.attempt("pos_day_close", Json{{"countedCash", lira(counted)},
                                                     {"note", nullptr},
                                                     {"denominations", nullptr},
                                                     {"varianceReason", "sayım farkı"},
                                                     {"approverPin", std::string(kManagerPin)},
                                                     {"countedCard", nullptr},
                                                     {"countedMealCard", nullptr}});
  if (!a.ok) return outcome(a, fmt::format("Z-{} gun kapanisi", day.z_no));
  day.counted = counted;
  day.flow_at_close = day.cash_flow;
  m.open_day.reset();
  Rules::day_closed(e, day);
  std::string text = fmt::format("Z-{} kapandi{}, kasa {}", day.z_no, carry ? " (acik masalar devredildi)" : "",
                                 lira_text(counted));
  // A sale was forgotten: the manager opens the day again, at once or after the Z went to the cloud.
  if (e.chance(reopen)) {
    if (reopen >= 1.0 && e.chance(0.5)) text += "; " + sync_in(e, CloudMode::answering).text;
    Answer again = e.attempt("pos_day_reopen", Json{{"daySessionId", day.id},
                                                    {"reason", "unutulan satış"},
                                                    {"approverPin", std::string(kManagerPin)}});
    if (again.ok) {
      Rules::day_reopened(e, day);
      text += "; hemen yeniden acildi";
    } else {
      text += "; yeniden acilamadi";
      // A step that meant to take the day back did not get past the till.
      if (reopen >= 1.0) return StepOutcome{text + " -> ret", true};
    }
  }
  return outcome(a, text);
}

}  // namespace

StepOutcome step_day_close(Evening& e) {
  return close_day(e, 0.3);
}

StepOutcome step_day_reopen(Evening& e) {
  Model& m = e.model();
  // A day is taken back only while none is open after it: the open day (the evening's later one) is closed
  // first, and it is the one reopened.
  if (m.open_day) {
    StepOutcome closed = close_day(e, 1.0);
    closed.text = "once acik gun: " + closed.text;
    return closed;
  }
  auto closed = ids_where(m.days, [](const DayModel& d) { return d.closed; });
  if (closed.empty()) return nothing("kapanmis gun yok");
  DayModel& day = m.days[closed.back()];
  Answer a = e.attempt("pos_day_reopen", Json{{"daySessionId", day.id},
                                              {"reason", "unutulan satış"},
                                              {"approverPin", std::string(kManagerPin)}});
  if (a.ok) Rules::day_reopened(e, day);
  return outcome(a, fmt::format("Z-{} yeniden acilis", day.z_no));
}

namespace {

// One sync with the cloud answering as `mode` says.
StepOutcome sync_in(Evening& e, CloudMode mode) {
  const char* names[] = {"yanitliyor", "gec yanitliyor", "500 donuyor", "sessiz", "aldigi itmenin yanitini kaybediyor",
                         "eski bir menu yanitliyor"};
  SimCloud& cloud = e.world().cloud();
  Rules::before_sync(e);
  cloud.set_mode(mode);
  if (mode == CloudMode::silent) e.world().set_sync_limit(std::chrono::milliseconds(400));
  Answer a = e.world().call("pos_sync_now");
  cloud.set_mode(CloudMode::answering);
  e.world().set_sync_limit(std::chrono::milliseconds(30000));
  // Only the pushes lose their answers (the pulls and the catalogue's syncs are answered), and a stale menu
  // is the cloud answering: the rules read both as a cloud that answers.
  Rules::after_sync(e, mode == CloudMode::answer_lost || mode == CloudMode::stale_menu ? CloudMode::answering : mode);
  return StepOutcome{fmt::format("senkron (bulut {}): {}", names[static_cast<int>(mode)],
                                 a.ok ? std::string("tamam") : a.error.substr(0, 80))};
}

}  // namespace

StepOutcome step_sync_round(Evening& e) {
  const int r = static_cast<int>(e.pick(0, 99));
  CloudMode mode = r < 68 ? CloudMode::answering : r < 84 ? CloudMode::late : r < 93 ? CloudMode::failing : CloudMode::silent;
  return sync_in(e, mode);
}

StepOutcome step_sync_answer_lost(Evening& e) {
  if (e.world().cloud().pushes_taken() == 0 && !e.chance(0.5)) return sync_in(e, CloudMode::answering);
  return sync_in(e, CloudMode::answer_lost);
}

StepOutcome step_sync_stale_menu(Evening& e) {
  return sync_in(e, CloudMode::stale_menu);
}

StepOutcome step_twin_lines(Evening& e) {
  e.ensure_day();
  Model& m = e.model();
  // An item already on an open check changes business or rate in the cloud; the till hears of it, and the
  // table orders it again: one product, two lines sold under two businesses or rates.
  std::vector<std::pair<std::int64_t, std::int64_t>> sold;  // check, menu item
  for (const auto& [id, o] : m.orders) {
    if (o.kind != "table" || o.status != "open") continue;
    for (const auto& l : o.lines)
      if (!l.void_line && m.menu.contains(l.menu_item_id) && !m.menu[l.menu_item_id].deleted)
        sold.emplace_back(o.check_id, l.menu_item_id);
  }
  if (sold.empty()) return nothing("acik adisyonda urun yok");
  const auto [check, item_id] = e.pick_of(sold);
  auto c = cloud_item(e, item_id);
  if (!c) return nothing("urun bulutta yok");
  const bool rate = e.chance(0.5);
  if (rate) c->vat_rate = c->vat_rate == 10 ? 20 : 10;
  else c->business_id = c->business_id % 3 + 1;
  e.world().cloud().menu_put(*c);
  StepOutcome synced = sync_in(e, CloudMode::answering);
  const MenuState& item = m.menu.at(item_id);
  Json input{{"session_id", check}, {"items", Json::array({line_json(item, 1)})}, {"customer_note", nullptr}};
  Answer a = e.attempt("pos_send_order", Json{{"input", input}, {"clientRequestId", e.new_request(fmt::format("masa-{}", check))}});
  const std::string what = fmt::format("{} {} oldu, #{} adisyonuna yine {}", item.name,
                                       rate ? fmt::format("KDV %{:.0f}", c->vat_rate) : fmt::format("isletme {}", c->business_id),
                                       check, item.name);
  if (!a.ok) return outcome(a, what);
  const std::int64_t id = a.value["local_id"].get<std::int64_t>();
  if (!m.orders.contains(id)) {
    record_order(e, a.value, "table", check);
    m.checks[check].orders.push_back(id);
  }
  return outcome(a, fmt::format("{}: siparis #{} ({})", what, id, synced.text));
}

StepOutcome step_qr_order(Evening& e) {
  SimCloud& cloud = e.world().cloud();
  auto known = checks_the_cloud_knows(e);
  if (known.empty()) return nothing("bulutun bildigi acik adisyon yok");
  auto [check, table] = e.pick_of(known);
  auto lines = plan_lines(e, 2);
  if (lines.empty()) return nothing("satista urun yok");
  Json items = Json::array();
  Kurus total = 0;
  for (const auto& l : lines) {
    const Kurus line_total = l.item->price * l.qty;
    total += line_total;
    items.push_back(Json{{"name_snapshot", l.item->name},
                         {"qty", l.qty},
                         {"unit_price", lira(l.item->price)},
                         {"line_total", lira(line_total)},
                         {"menu_item_uid", l.item->uid},
                         {"station", "kitchen"},
                         {"status", "confirmed"}});
  }
  // Now and then a guest orders what the QR page sells and the till's menu does not know (no item uid).
  if (e.chance(0.2)) {
    const std::int64_t qty = e.pick(1, 2);
    items.push_back(Json{{"name_snapshot", "Su"},
                         {"qty", qty},
                         {"unit_price", 10.0},
                         {"line_total", 10.0 * static_cast<double>(qty)},
                         {"station", "bar"},
                         {"status", "confirmed"}});
    total += 1000 * qty;
  }
  const std::int64_t id = cloud.place_qr_order(table, items, lira(total), format_z(now()));
  e.memory.qr_owner[id] = check;
  e.memory.qr_total[id] = total;
  return StepOutcome{fmt::format("masa {} (adisyon #{}) QR siparisi #{}: {} = {}", table, check, id, lines_text(lines),
                                 lira_text(total))};
}

StepOutcome step_online_payment(Evening& e) {
  SimCloud& cloud = e.world().cloud();
  auto known = checks_the_cloud_knows(e);
  if (known.empty()) return nothing("bulutun bildigi acik adisyon yok");
  auto [check, table] = e.pick_of(known);
  Json status = e.read("pos_session_payment_status", Json{{"sessionId", check}});
  const Kurus remaining = kurus(status["remaining"].get<double>());
  if (remaining < 400) return nothing(fmt::format("adisyon #{} icin odenecek az", check));
  const Kurus amount = e.pick(1, remaining / 200) * 100;
  cloud.pay_online(table, lira(amount));
  e.memory.online_for[check] += amount;
  return StepOutcome{fmt::format("masa {} (adisyon #{}) QR ile {} odendi", table, check, lira_text(amount))};
}

StepOutcome step_backup(Evening& e) {
  // What is filed stands in the files and in the backup alike.
  e.read("pos_fiscal_flush");
  // A backup is the manager's to take.
  Answer a = as_manager(e, [&] { return e.attempt("pos_backup_now", Json::object()); });
  if (!a.ok) return outcome(a, "yedek");
  Evening::Backup b{a.value["path"].get<std::string>(), a.value.value("sha256", Json()).is_string() ? a.value["sha256"].get<std::string>() : "",
                    e.model(), Rules::fiscal_file_lines(e), e.memory.lost_fiscal_lines};
  e.backups().push_back(std::move(b));
  return outcome(a, "yedek alindi: " + std::filesystem::path(e.backups().back().path).filename().string());
}

StepOutcome step_restore(Evening& e) {
  if (e.backups().empty()) return nothing("yedek yok");
  const Evening::Backup b = e.pick_of(e.backups());
  Answer a = e.attempt("pos_restore_backup", Json{{"path", b.path},
                                                  {"expectedSha256", b.sha256.empty() ? Json(nullptr) : Json(b.sha256)},
                                                  {"approverPin", std::string(kManagerPin)},
                                                  {"force", true}});
  if (!a.ok) return outcome(a, "geri yukleme");
  {
    // The till is the backup's again: what it had lost is lost, what was filed after it is lost too, and a line
    // an earlier restore went back past that the backup holds is the till's own again.
    std::multiset<std::string> since;
    for (std::string& line : Rules::fiscal_file_lines(e)) since.insert(std::move(line));
    for (const std::string& line : b.fiscal_lines)
      if (auto it = since.find(line); it != since.end()) since.erase(it);
    e.memory.lost_fiscal_lines = b.lost_fiscal_lines;
    e.memory.lost_fiscal_lines.insert(since.begin(), since.end());
  }
  // The program restarts, and the restore is applied as it starts.
  e.world().restart();
  e.after_restart();
  e.model() = b.model;
  Rules::after_restore(e);
  return outcome(a, "yedekten geri yuklendi ve yeniden baslatildi: " + std::filesystem::path(b.path).filename().string());
}

}  // namespace morvika::evenings
