// The pages of the rail in the real window at the main window's own size, 1100 × 720, then at 1024 × 768 and
// 1366 × 768, on a paired device in table service with a day open, a small menu and a check whose cart holds
// six new lines: each page is drawn and kept as a picture (build/window-artifacts/layout-<size>-<page>.png, for
// a person to look at), and judged in WebKitGTK itself by the browser suite's layout rule
// (app/ui/e2e/covered-controls.js): no floating box over a control, no page running out sideways. At the main
// window's size and the touch terminal's (1024 × 768), the check page shows its six new lines whole, and whole
// lines with a note open; the counter sale's quick cash button cuts no product; the refund dialog, and each dialog
// whose confirm waits on a field (build/window-artifacts/dialog-<size>-<name>.png), keep that field in sight (a
// manager's PIN asked for by a refusal: in sight and with the keyboard).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "window/paired_home.hpp"
#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


// The table plan, as the cloud's pull writes it, into the running program's database (it waits its turn).
void write_tables(const fs::path& home) {
  const fs::path db = home / ".config" / "morvika" / "durnavi_pos.db";
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) throw WindowFailure("open " + db.string());
  sqlite3_busy_timeout(handle, 10'000);
  char* error = nullptr;
  const int status = sqlite3_exec(handle,
                                  "INSERT INTO tables(id, table_no, label, capacity, sort_order, zone, updated_at) VALUES "
                                  "(1, '1', 'Pencere', 4, 1, 'Salon', '2026-01-01T00:00:00Z'), "
                                  "(2, '2', NULL, 2, 2, 'Salon', '2026-01-01T00:00:00Z'), "
                                  "(3, '3', NULL, 6, 3, 'Bahçe', '2026-01-01T00:00:00Z')",
                                  nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(handle);
  if (status != SQLITE_OK) throw WindowFailure("tables: " + message);
}

// Table service, a day open, two categories of products and a check with one round sent and six new lines.
int seed_service(WindowDriver& window) {
  write_tables(window.home());
  Json settings = value_of(window.invoke("pos_get_settings"), "pos_get_settings");
  settings["pos_mode"] = "masa";
  value_of(window.invoke("pos_set_settings", {{"input", settings}}), "pos_set_settings");
  value_of(window.invoke("pos_day_open", {{"openingFloat", 500}, {"note", nullptr}}), "pos_day_open");

  Json lines = Json::array();
  int sort = 0;
  for (const auto& [category, station, products] :
       {std::tuple{"Izgaralar", "kitchen", std::vector<std::pair<const char*, double>>{{"Lahmacun", 90}, {"Adana Kebap", 320}, {"Künefe", 140}}},
        std::tuple{"İçecekler", "bar", std::vector<std::pair<const char*, double>>{{"Ayran", 40}, {"Çay", 15}, {"Şalgam", 35}}}}) {
    const Json created = value_of(
        window.invoke("pos_menu_create_category",
                      {{"input", {{"name", category}, {"station", station}, {"sort_order", ++sort}, {"is_active", true}}}}),
        "pos_menu_create_category");
    for (const auto& [name, price] : products) {
      const Json item = create_menu_item(window, created["id"], name, price);
      lines.push_back({{"temp_id", "t" + std::to_string(lines.size())},
                       {"menu_item_id", item["id"]},
                       {"name", name},
                       {"qty", 1},
                       {"unit_price", price},
                       {"modifiers", Json::array()},
                       {"station", station},
                       {"line_note", lines.size() == 4 ? Json("acısız") : Json(nullptr)}});
    }
  }

  const int check = value_of(window.invoke("pos_open_session", {{"tableId", 1}, {"guestCount", 2}}), "pos_open_session")["local_id"];
  Json sent = Json::array();
  for (const Json& line : {lines[0], lines[3]}) {
    sent.push_back({{"menu_item_id", line["menu_item_id"]}, {"name", line["name"]}, {"qty", 2}, {"unit_price", line["unit_price"]},
                    {"modifiers", Json::array()}, {"station", line["station"]}});
  }
  value_of(window.invoke("pos_send_order", {{"input", {{"session_id", check}, {"items", sent}, {"customer_note", nullptr}, {"coupon", nullptr}}},
                                             {"clientRequestId", "layout-window-first-round"}}),
           "pos_send_order");
  const std::string key = "dnv.cart.local." + std::to_string(check);
  window.eval("localStorage.setItem(" + Json(key).dump() + ", " + Json(lines.dump()).dump() + ")");
  return check;
}

TEST(LayoutWindow, EveryPageOfTheRailFitsEachDesktopSizeWithNothingFloatingOverAControl) {
  const std::string covered_controls = read_file(MORVIKA_COVERED_CONTROLS_JS);
  ASSERT_FALSE(covered_controls.empty());
  PairedHome home("morvika-layout");
  WindowDriver window({.home = home.dir});
  const int check = seed_service(window);

  window.navigate("/pos/masalar");
  window.wait_until("document.querySelector('nav[aria-label=\"Ana menü\"] a[href=\"/pos/masalar\"]') !== null");
  Json routes = window.eval("[...document.querySelectorAll('nav[aria-label=\"Ana menü\"] a')].map((a) => a.pathname)");
  ASSERT_GE(routes.size(), 10u) << routes.dump();
  routes.insert(routes.begin() + 1, "/pos/" + std::to_string(check));
  routes.push_back("/pos?hizli=1");

  // The main window's own size first: its pictures are the ones to look at.
  for (auto [width, height] : {std::pair{1100, 720}, {1024, 768}, {1366, 768}}) {
    window.resize(width, height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (const Json& route : routes) {
      const std::string path = route.get<std::string>();
      SCOPED_TRACE(size + " " + path);
      window.navigate(path);
      // Drawn: its heading shows, the start-up splash has gone and nothing in the page is still loading.
      window.wait_until(
          "document.querySelector('main h1') !== null && !document.getElementById('zv-boot-splash') && "
          "!document.querySelector('main .spinner')");
      std::string name = path.substr(1);
      for (char& c : name) {
        if (c == '/' || c == '?' || c == '=') c = '_';
      }
      window.screenshot(WindowDriver::artifact("layout-" + size + "-" + name + ".png"));
      EXPECT_EQ(window.eval("[innerWidth, innerHeight]"), Json({width, height}));
      EXPECT_EQ(window.eval("(" + covered_controls + ")()"), Json::array());
      EXPECT_EQ(window.eval("[document.scrollingElement, document.querySelector('main.zv-frame-page')]"
                            ".filter((el) => el && el.scrollWidth > el.clientWidth + 1).length"),
                0);
      // Every product tile holds its picture, name and price: nothing spills out of one into the next row.
      EXPECT_EQ(window.eval("[...document.querySelectorAll('.zv-picker-tile')]"
                            ".filter((t) => t.scrollHeight > t.clientHeight + 1).map((t) => t.textContent.trim())"),
                Json::array());
    }
  }
  EXPECT_EQ(window.stop(), 0);
}

// How much of each element that `selector` matches is in sight, inside the window and every box that clips it:
// "whole", "part" or "out".
std::string sight_of(const std::string& selector) {
  return "[...document.querySelectorAll(" + Json(selector).dump() + R"js()].map((el) => {
    const r = el.getBoundingClientRect();
    let top = 0, bottom = innerHeight;
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const box = up.getBoundingClientRect();
      top = Math.max(top, box.top);
      bottom = Math.min(bottom, box.bottom);
    }
    const seen = Math.min(r.bottom, bottom) - Math.max(r.top, top);
    return seen >= r.height - 0.5 ? 'whole' : seen > 0.5 ? 'part' : 'out';
  }))js";
}

long count_of(const Json& sight, const char* what) { return std::count(sight.begin(), sight.end(), Json(what)); }

// Resizes the window and answers its size as "1100x720", what traces and picture names say.
std::string resized(WindowDriver& window, int width, int height) {
  window.resize(width, height);
  return std::to_string(width) + "x" + std::to_string(height);
}

// The check page's cart at the main window's size and the touch terminal's: six new lines, one with a note, all
// whole; with a line's note field open, that line whole and whole lines around it; never a line cut in half. The
// counter sale with a cart: its quick cash button under the menu cuts no product.
TEST(LayoutWindow, CartLinesShowWholeAndTheQuickCashSaleCutsNoProduct) {
  PairedHome home("morvika-layout");
  WindowDriver window({.home = home.dir});
  const int check = seed_service(window);
  const std::string lines = sight_of(".zv-cart .zv-line");

  for (auto [width, height] : {std::pair{1100, 720}, {1024, 768}}) {
    const std::string size = resized(window, width, height);
    SCOPED_TRACE(size);
    window.navigate("/pos/" + std::to_string(check));
    window.wait_until("document.querySelectorAll('.zv-cart .zv-line').length === 6 && !document.querySelector('main .spinner')");
    // Sized once the page is laid out: every line whole, or none cut.
    window.wait_until("!" + lines + ".includes('part')");
    Json sight = window.eval(lines);
    EXPECT_EQ(count_of(sight, "whole"), 6) << sight.dump();
    window.screenshot(WindowDriver::artifact("cart-" + size + "-lines.png"));

    // The last line's tools, then its note field: it comes into sight whole, with whole lines above it.
    window.eval("document.querySelectorAll('.zv-cart .zv-line-text')[5].click()");
    window.wait_until("document.querySelector('.zv-line-open') !== null");
    window.eval("[...document.querySelectorAll('.zv-line-open .zv-line-chipbtn')].find((b) => b.textContent.trim() === 'Not').click()");
    window.wait_until("document.activeElement && document.activeElement.matches('.zv-line-noteinput')");
    const std::string open = "(" + lines + ")[[...document.querySelectorAll('.zv-cart .zv-line')].findIndex((l) => l.matches('.zv-line-open'))]";
    window.wait_until(open + " === 'whole' && !" + lines + ".includes('part')");
    sight = window.eval(lines);
    EXPECT_EQ(window.eval(sight_of(".zv-line-noteinput")), Json({"whole"}));
    EXPECT_GE(count_of(sight, "whole"), 4) << sight.dump();
    EXPECT_EQ(count_of(sight, "part"), 0) << sight.dump();
    window.screenshot(WindowDriver::artifact("cart-" + size + "-note.png"));
  }

  // The counter: three lines in its cart, so that the quick cash sale shows under the menu.
  Json settings = value_of(window.invoke("pos_get_settings"), "pos_get_settings");
  settings["pos_mode"] = "tezgah";
  value_of(window.invoke("pos_set_settings", {{"input", settings}}), "pos_set_settings");
  window.eval(R"js(localStorage.setItem('dnv.counter.local', JSON.stringify(
      JSON.parse(localStorage.getItem(Object.keys(localStorage).find((k) => k.startsWith('dnv.cart.local.')))).slice(0, 3))))js");
  for (auto [width, height] : {std::pair{1100, 720}, {1024, 768}}) {
    const std::string size = resized(window, width, height);
    SCOPED_TRACE(size);
    window.navigate("/pos");
    window.wait_until("document.querySelectorAll('.zv-picker-tile').length === 6 && "
                      "[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'HIZLI NAKİT SATIŞ' && "
                      "getComputedStyle(b).visibility === 'visible')");
    window.screenshot(WindowDriver::artifact("counter-" + size + "-quick-sale.png"));
    const Json tiles = window.eval(sight_of(".zv-picker-tile"));
    EXPECT_EQ(count_of(tiles, "whole"), 6) << tiles.dump();
    EXPECT_EQ(window.eval("(" + std::string(read_file(MORVIKA_COVERED_CONTROLS_JS)) + ")()"), Json::array());
  }
  EXPECT_EQ(window.stop(), 0);
}

// The refund dialog of a check paid by card, its items to choose one by one, at the main window's size and the
// touch terminal's: its choices outgrow the window and scroll, and the reason the confirm waits on stays whole in
// sight with nothing over it, before and after the body is scrolled to its end.
TEST(LayoutWindow, TheRefundDialogKeepsItsRequiredReasonInSight) {
  const std::string covered_controls = read_file(MORVIKA_COVERED_CONTROLS_JS);
  PairedHome home("morvika-layout");
  WindowDriver window({.home = home.dir});
  const int check = seed_service(window);
  value_of(window.invoke("pos_close_session", {{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", "kart"},
                                               {"mealCardProvider", nullptr}, {"accountId", nullptr}, {"force", false},
                                               {"approverPin", nullptr}}),
           "pos_close_session");
  // The closed check's page, once: each size lays it out afresh.
  window.navigate("/pos/" + std::to_string(check));
  const std::string refund_button = "document.querySelector('main button[aria-label=\"İade (para iadesi)\"]')";
  window.wait_until(refund_button + " !== null");
  const std::string reason = sight_of("[role=dialog] input[placeholder^='örn. müşteri şikayeti']");
  for (auto [width, height] : {std::pair{1100, 720}, {1024, 768}}) {
    const std::string size = resized(window, width, height);
    SCOPED_TRACE(size);
    window.eval(refund_button + ".click()");
    window.wait_until("[...document.querySelectorAll('[role=dialog] [role=tab]')].some((t) => t.textContent.trim() === 'Kalem Seç')");
    window.eval("[...document.querySelectorAll('[role=dialog] [role=tab]')].find((t) => t.textContent.trim() === 'Kalem Seç').click()");
    window.wait_until("document.querySelector('[role=dialog] [data-testid=refund-item]') !== null");
    const std::string body = "document.querySelector('[role=dialog] .zv-dialog-body')";
    EXPECT_EQ(window.eval(body + ".scrollHeight > " + body + ".clientHeight"), true);
    EXPECT_EQ(window.eval(reason), Json({"whole"}));
    EXPECT_EQ(window.eval("(" + covered_controls + ")()"), Json::array());
    window.screenshot(WindowDriver::artifact("refund-" + size + "-items.png"));
    window.eval(body + ".scrollTo(0, " + body + ".scrollHeight)");
    window.wait_until(body + ".scrollTop > 0");
    EXPECT_EQ(window.eval(reason), Json({"whole"}));
    window.screenshot(WindowDriver::artifact("refund-" + size + "-scrolled.png"));
    window.keys({"Escape"});
    window.wait_until("document.querySelector('[role=dialog]') === null");
  }
  EXPECT_EQ(window.stop(), 0);
}

// Presses, as the pointer would, the first button inside `scope` (a script's element) whose text or name is
// `name`, scrolled into sight: a press that lands on whatever lies over the button misses it, so the dialog it
// opens never shows. `enabled`: wait until the button can be pressed.
void press_button(WindowDriver& window, const std::string& scope, const std::string& name, bool enabled = true) {
  const std::string find = "[...(" + scope + ").querySelectorAll('button')].find((b) => (b.textContent.trim() === " + Json(name).dump() +
                           " || b.getAttribute('aria-label') === " + Json(name).dump() +
                           " || document.getElementById(b.getAttribute('aria-labelledby'))?.textContent.trim() === " + Json(name).dump() + ")" + (enabled ? " && !b.disabled" : "") + ")";
  window.wait_until(find + " !== undefined");
  window.eval(find + ".setAttribute('data-window-press', '')");
  window.eval("document.querySelector('[data-window-press]').scrollIntoView({block: 'center'})");
  window.click_on("[data-window-press]");
  window.eval("document.querySelector('[data-window-press]')?.removeAttribute('data-window-press')");
}

// The dialog whose heading is `title`, as a script's element.
std::string dialog_named(const std::string& title) {
  return "[...document.querySelectorAll('[role=dialog]')].find((d) => d.querySelector('h2')?.textContent.trim() === " +
         Json(title).dump() + ")";
}

// Each dialog whose confirm waits on a field, opened in the real window from its page at the main window's size,
// the touch terminal's and the wide laptop's: every field it waits on whole in sight, nothing over a control,
// a picture of it (build/window-artifacts/dialog-<size>-<name>.png), then closed with Escape.
TEST(LayoutWindow, EachDialogKeepsTheFieldsItsConfirmWaitsOnInSight) {
  const std::string covered_controls = read_file(MORVIKA_COVERED_CONTROLS_JS);
  ASSERT_FALSE(covered_controls.empty());
  PairedHome home("morvika-layout");
  WindowDriver window({.home = home.dir});
  const int check = seed_service(window);
  const std::string check_page = "/pos/" + std::to_string(check);

  // A second check, paid by card and closed: the day page lists it to reopen.
  const Json cart = Json::parse(window.eval("localStorage.getItem('dnv.cart.local." + std::to_string(check) + "')").get<std::string>());
  const int paid = value_of(window.invoke("pos_open_session", {{"tableId", 2}, {"guestCount", 1}}), "pos_open_session")["local_id"];
  value_of(window.invoke("pos_send_order", {{"input", {{"session_id", paid},
                                                       {"items", {{{"menu_item_id", cart[2]["menu_item_id"]}, {"name", cart[2]["name"]}, {"qty", 1},
                                                                   {"unit_price", cart[2]["unit_price"]}, {"modifiers", Json::array()},
                                                                   {"station", cart[2]["station"]}}}},
                                                       {"customer_note", nullptr}, {"coupon", nullptr}}},
                                            {"clientRequestId", "layout-window-paid-check"}}),
           "pos_send_order");
  value_of(window.invoke("pos_close_session", {{"sessionId", paid}, {"serviceCharge", 0}, {"paymentMethod", "kart"},
                                               {"mealCardProvider", nullptr}, {"accountId", nullptr}, {"force", false},
                                               {"approverPin", nullptr}}),
           "pos_close_session");
  // An expense paid from the drawer, to cancel.
  const Json meta = value_of(window.invoke("pos_expense_meta"), "pos_expense_meta");
  value_of(window.invoke("pos_expense_create", {{"input", {{"business_id", nullptr}, {"supplier", "Pazarcı Ali"}, {"invoice_no", nullptr},
                                                           {"category", meta[0][0]}, {"amount_cents", 125050}, {"vat_cents", 0},
                                                           {"payment_method", "nakit"}, {"from_drawer", true}, {"paid_to", "Çırak Mehmet"},
                                                           {"note", nullptr}, {"idem_uid", "layout-window-expense"}}}}),
           "pos_expense_create");

  struct DialogCase {
    std::string name;
    std::string title;
    std::string page;
    std::string ready;     // the page is drawn and its opening button there
    std::string required;  // the fields the confirm waits on
    std::function<void()> open;
    // Then, with the dialog open: answers the fields that must now be whole in sight (empty: none more).
    std::function<std::string()> then = nullptr;
    // A refusal asked for the field (a manager's PIN): it has the keyboard.
    bool asked = false;
  };
  const std::string main_page = "document.querySelector('main')";
  const std::string day_ready = "document.querySelector('.day-page h1') !== null && !document.querySelector('main .spinner')";
  const std::vector<DialogCase> cases = {
      {"write-off", "Adisyonu Kayba Yaz", check_page, "document.querySelectorAll('.zv-cart .zv-line').length === 6",
       "[role=dialog] [role=radiogroup][aria-required=true]", [&] { press_button(window, main_page, "Kayba Yaz"); }},
      {"account", "Yeni Cari Kart", "/pos/cari", "document.querySelector('.cari-page h1') !== null && !document.querySelector('main .spinner')",
       "[role=dialog] [aria-required=true]", [&] { press_button(window, main_page, "Yeni Cari"); }},
      {"add-expense", "Gider / Fatura Ekle", "/pos/gider", "document.querySelector('[data-testid=expense-row]') !== null",
       "[role=dialog] [aria-required=true]", [&] { press_button(window, main_page, "Gider Ekle"); },
       // Taller than the window, the form scrolls: with the supplier and the amount typed, the greyed-out save
       // brings the receiver it still waits on into sight.
       [&] {
         window.type("Manav");
         window.eval("document.querySelector('[role=dialog] input[placeholder=\"0,00\"][aria-required=true]').focus()");
         window.type("250");
         press_button(window, dialog_named("Gider / Fatura Ekle"), "Kaydet", false);
         const std::string receiver = sight_of("[role=dialog] input[placeholder^='örn. Çırak Mehmet']");
         window.wait_until(receiver + "[0] === 'whole'");
         EXPECT_EQ(window.eval("document.activeElement.matches(\"[role=dialog] input[placeholder^='örn. Çırak Mehmet']\")"), true);
         return std::string("[role=dialog] input[placeholder^='örn. Çırak Mehmet']");
       }},
      {"cancel-expense", "Gideri İptal Et", "/pos/gider", "document.querySelector('[data-testid=expense-row]') !== null",
       "[role=dialog] [aria-required=true]", [&] { press_button(window, main_page, "Pazarcı Ali giderini iptal et"); }},
      {"no-sale", "Çekmece Aç — Gerekçe", "/pos/gun", day_ready, "[role=dialog] [role=radiogroup][aria-required=true]",
       [&] { press_button(window, main_page, "Çekmece Aç"); }},
      {"reopen", "Adisyonu Geri Aç", "/pos/gun", day_ready, "[role=dialog] [role=radiogroup][aria-required=true]",
       [&] { press_button(window, main_page, "Geri Aç"); }},
      // 400 counted against the 500 float: a shortfall, so the confirmation asks why.
      {"close-day", "Günü Kapat & Z Bas — Onay", "/pos/gun", day_ready, "[role=dialog] input[aria-label='Fark gerekçesi']",
       [&] {
         press_button(window, main_page, "Sayılan Nakit (çekmece)");
         window.wait_until(dialog_named("Sayılan Nakit") + " !== undefined");
         window.type("400");
         press_button(window, dialog_named("Sayılan Nakit"), "Onayla");
         window.wait_until(dialog_named("Sayılan Nakit") + " === undefined");
         press_button(window, main_page, "GÜNÜ KAPAT & Z BAS");
       }},
      // A cashier's void of more than the threshold, refused once: the manager's PIN it then waits on.
      {"void", "Siparişi İptal Et", check_page, "document.querySelectorAll('.zv-cart .zv-line').length === 6",
       "[role=dialog] input[placeholder='Yönetici PIN']",
       [&] {
         press_button(window, main_page, "Siparişi iptal et");
         window.wait_until(dialog_named("Siparişi İptal Et") + " !== undefined");
         press_button(window, dialog_named("Siparişi İptal Et"), "Evet, İptal Et");
         window.wait_until("document.querySelector(\"[role=dialog] input[placeholder='Yönetici PIN']\") !== null");
       },
       nullptr, true},
      // The cashier carries the open check over: past "Emin misiniz?", refused for want of a manager, the PIN the
      // carry waits on.
      {"carry", "Sonraki Güne Devret", "/pos/gun", day_ready, "[role=dialog] input[type=password]",
       [&] {
         press_button(window, main_page, "…ya da açık adisyonları sonraki güne devret (Z bas)");
         window.wait_until(dialog_named("Sonraki Güne Devret") + " !== undefined");
         press_button(window, dialog_named("Sonraki Güne Devret"), "Devret & Z Bas");
         window.wait_until(dialog_named("Sonraki Güne Devret") + ".textContent.includes('Emin misiniz?')");
         press_button(window, dialog_named("Sonraki Güne Devret"), "Evet, devret ve Z bas");
       },
       nullptr, true},
  };

  for (const DialogCase& c : cases) {
    if (c.name == "void") {
      // Staff from here on: a manager, and a cashier at the till whose void above the threshold is refused.
      Json settings = value_of(window.invoke("pos_get_settings"), "pos_get_settings");
      settings["void_alert_threshold"] = 50;
      value_of(window.invoke("pos_set_settings", {{"input", settings}}), "pos_set_settings");
      const Json manager = value_of(window.invoke("pos_staff_create", {{"name", "Ayşe Yılmaz"}, {"pin", "0420"}, {"role", "yonetici"}}),
                                    "pos_staff_create");
      value_of(window.invoke("pos_staff_login", {{"staffId", manager["id"]}, {"pin", "0420"}}), "pos_staff_login");
      const Json cashier = value_of(window.invoke("pos_staff_create", {{"name", "Mehmet Kaya"}, {"pin", "1379"}, {"role", "kasiyer"}}),
                                    "pos_staff_create");
      value_of(window.invoke("pos_staff_lock"), "pos_staff_lock");
      value_of(window.invoke("pos_staff_login", {{"staffId", cashier["id"]}, {"pin", "1379"}}), "pos_staff_login");
    }
    for (auto [width, height] : {std::pair{1100, 720}, {1024, 768}, {1366, 768}}) {
      const std::string size = resized(window, width, height);
      SCOPED_TRACE(size + " " + c.name);
      window.navigate(c.page);
      window.wait_until("!document.getElementById('zv-boot-splash') && " + c.ready);
      c.open();
      const std::string dialog = dialog_named(c.title);
      window.wait_until(dialog + " !== undefined");
      if (c.asked) window.wait_until("document.activeElement?.matches(" + Json(c.required).dump() + ") === true");
      // The form's first field whole (the rest may lie further down a body that scrolls), all of them when
      // the dialog has no `then` that scrolls to them.
      Json sight = window.eval(sight_of(c.required));
      ASSERT_FALSE(sight.empty());
      if (c.then) sight = Json::array({sight[0]});
      EXPECT_EQ(count_of(sight, "whole"), static_cast<long>(sight.size())) << sight.dump();
      EXPECT_EQ(window.eval("(" + covered_controls + ")()"), Json::array());
      window.screenshot(WindowDriver::artifact("dialog-" + size + "-" + c.name + ".png"));
      if (c.then) {
        EXPECT_EQ(window.eval(sight_of(c.then())), Json({"whole"}));
        EXPECT_EQ(window.eval("(" + covered_controls + ")()"), Json::array());
        window.screenshot(WindowDriver::artifact("dialog-" + size + "-" + c.name + "-then.png"));
      }
      window.keys({"Escape"});
      window.wait_until(dialog + " === undefined");
    }
  }
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
