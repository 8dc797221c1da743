// The cashier lock in the real window: at a start on a device with a cashier the lock is the first thing the
// frame draws, and the page starts, and reads, only once the cashier has unlocked; at a press of "Kilitle" the
// lock is up before the system has answered, and no command of the page reaches it from then on; over an open
// cart the lock hides the till from the eye, as this web view draws it without a GPU, and from the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/paired_home.hpp"
#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

constexpr std::string_view kLock = "[aria-label=\"Kasiyer PIN kilidi\"]";

std::string lock_shown() { return "document.querySelector('" + std::string(kLock) + "') !== null"; }

// Page controls in the frame's main area.
constexpr std::string_view kPageControls =
    "document.querySelectorAll('main.zv-frame-page :is(button, a, input, select, textarea)').length";

// Runs before the page's own scripts and looks at every frame the page draws, just before it is drawn (after
// the frame's animation callbacks, nothing changes the page until it is painted): whether anything of the
// frame (rail, header, page) shows, and whether the lock does.
constexpr std::string_view kPaintRecorder = R"(
(() => {
  const shows = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility === 'visible';
  const record = (window.__zvPaints = { frames: 0, frameWithoutLock: 0, frameWithLock: 0 });
  const look = () => {
    record.frames += 1;
    const lock = [...document.querySelectorAll('[aria-label="Kasiyer PIN kilidi"]')].some(shows);
    const frame = [...document.querySelectorAll('nav.zv-rail, header.zv-header, main.zv-frame-page')].some(shows);
    if (frame && lock) record.frameWithLock += 1;
    if (frame && !lock) record.frameWithoutLock += 1;
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();
)";

TEST(WindowLock, AtAStartTheLockIsDrawnFirstAndThePageStartsAfterTheUnlock) {
  const PairedHome home("morvika-lock-home");
  {
    WindowDriver window(WindowOptions{.home = home.dir});
    window.resize(1100, 720);
    Json created = window.invoke("pos_staff_create", {{"name", "Ayşe Yılmaz"}, {"pin", "0583"}, {"role", "yonetici"}});
    ASSERT_TRUE(created.value("ok", false)) << created.dump();

    // A fresh start of the page whose cashier-state read the test holds back: nothing of the frame may show
    // while the lock cannot yet.
    window.start_script(kPaintRecorder);
    window.hold("pos_pin_required");
    window.navigate("/pos");
    window.wait_until_held("pos_pin_required");
    // Frames drawn while the answer waits.
    const int drawn = window.eval("window.__zvPaints.frames").get<int>();
    window.wait_until("window.__zvPaints.frames >= " + std::to_string(drawn + 3));
    EXPECT_EQ(window.eval("window.__zvPaints.frameWithoutLock"), Json(0));
    EXPECT_EQ(window.eval(kPageControls), Json(0));
    EXPECT_EQ(window.eval("document.querySelector('.zv-frame').inert"), Json(true));
    EXPECT_EQ(window.eval(lock_shown()), Json(false));

    EXPECT_GE(window.release("pos_pin_required"), 1u);
    window.wait_until(lock_shown());
    window.wait_until("window.__zvPaints.frameWithLock > 0");
    // The frame shows behind the lock, out of reach until the unlock.
    window.wait_until("getComputedStyle(document.querySelector('.zv-frame')).visibility === 'visible'");
    EXPECT_EQ(window.eval("document.querySelector('.zv-frame').inert"), Json(true));
    EXPECT_EQ(window.eval(kPageControls), Json(0));
    // Not one frame showed the rail, the header or the page without the lock over them.
    EXPECT_EQ(window.eval("window.__zvPaints.frameWithoutLock"), Json(0));
    window.screenshot(WindowDriver::artifact("lock-at-start-1100x720.png"));

    // The keyboard types on the lock as on its pad; the leading zero counts.
    window.run(R"(for (const key of '0583') window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
                  return true;)");
    window.wait_until("document.querySelector('" + std::string(kLock) + "') === null");
    window.wait_until("document.querySelector('.zv-frame').inert === false");
    window.wait_until(std::string(kPageControls) + " > 0");
    // Nothing of the page was refused behind the lock.
    EXPECT_EQ(window.eval("[...document.querySelectorAll('[role=alert]')].map((e) => e.textContent.trim())"),
              Json::array());
    window.screenshot(WindowDriver::artifact("lock-unlocked-page-1100x720.png"));
    EXPECT_EQ(window.stop(), 0);
  }
}

// The commands that reached the window's dispatcher between two of them, in order of arrival.
std::vector<std::string> calls_between(const std::vector<std::string>& report, std::string_view from,
                                       std::string_view to) {
  const auto begin = std::ranges::find(report, "call " + std::string(from));
  const auto end = std::find(begin, report.end(), "call " + std::string(to));
  std::vector<std::string> calls;
  if (begin == report.end() || end == report.end()) return {"(not both in the report)"};
  for (auto it = std::next(begin); it != end; ++it)
    if (it->starts_with("call ")) calls.push_back(it->substr(5));
  return calls;
}

TEST(WindowLock, AtThePressTheLockIsUpBeforeTheSystemAnswersAndNoPageCommandFollows) {
  const PairedHome home("morvika-lock-home");
  {
    WindowDriver window(WindowOptions{.home = home.dir});
    window.resize(1100, 720);
    Json created = window.invoke("pos_staff_create", {{"name", "Ayşe Yılmaz"}, {"pin", "0583"}, {"role", "yonetici"}});
    ASSERT_TRUE(created.value("ok", false)) << created.dump();
    const int id = created.at("value").at("id").get<int>();
    ASSERT_TRUE(window.invoke("pos_staff_login", {{"staffId", id}, {"pin", "0583"}}).value("ok", false));
    Json settings = window.invoke("pos_get_settings").at("value");
    settings["pos_mode"] = "masa";
    Json saved = window.invoke("pos_set_settings", {{"input", settings}});
    ASSERT_TRUE(saved.value("ok", false)) << saved.dump();

    // The table map reads its tables, and its reservations once the tables are in: the tables' answer waits
    // while the cashier locks.
    window.hold("pos_list_tables");
    window.navigate("/pos/masalar");
    window.wait_until_held("pos_list_tables");
    window.hold("pos_staff_lock");
    window.click_on("header button[title=\"Kilitle (kasiyer değiştir)\"]");
    // The page has taken the press: it has asked the system to lock.
    window.wait_for_report("call pos_staff_lock");
    // The map reads what the device holds at once and again when its first sync ends: one read or both held.
    EXPECT_GE(window.release("pos_list_tables"), 1u);
    // A call of the test's own, after everything the page did on the tables' answer: what reached the
    // dispatcher between the lock and it is what the page sent after the press.
    window.invoke("window_test_marker");
    const std::set<std::string> lock_screen = {"pos_pin_required", "pos_staff_active", "pos_staff_login",
                                               "pos_staff_lock", "pos_staff_list", "pos_staff_recovery_repair"};
    // Status reads that go out whether the screen is locked or not (the sync and conflict indicators).
    const std::set<std::string> unguarded = {"pos_sync_now", "pos_sync_state", "pos_business_conflict_status",
                                             "get_status", "get_config", "has_config", "updater_active"};
    const auto after = calls_between(window.report(), "pos_staff_lock", "window_test_marker");
    for (const std::string& command : after)
      EXPECT_TRUE(lock_screen.contains(command) || unguarded.contains(command))
          << command << " reached the system after the lock: " << Json(after).dump();

    // The lock is up while the system's answer to it is kept back.
    window.wait_until(lock_shown());
    window.screenshot(WindowDriver::artifact("lock-at-press-1100x720.png"));
    window.wait_until_held("pos_staff_lock");
    EXPECT_EQ(window.release("pos_staff_lock"), 1u);
    window.wait_until("document.querySelector('" + std::string(kLock) + " button') !== null");
    EXPECT_EQ(window.invoke("pos_staff_active").at("value"), Json(nullptr));
    EXPECT_EQ(window.eval(lock_shown()), Json(true));
    EXPECT_EQ(std::ranges::count(window.report(), "call pos_staff_lock"), 1);
    EXPECT_EQ(window.stop(), 0);
  }
}

// A file's bytes in base64: how a picture of the window reaches the page that reads its pixels.
std::string base64_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned chunk = 0;
    for (std::size_t k = 0; k < 3; ++k) chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(chunk >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

TEST(WindowLock, OverAnOpenCartTheLockHidesTheTillFromTheEyeAndTheKeyboard) {
  const PairedHome home("morvika-lock-home");
  WindowDriver window(WindowOptions{.home = home.dir});
  // Wide enough that the cart stands beside the lock's card, not under it.
  window.resize(1366, 768);
  const Json cashier =
      value_of(window.invoke("pos_staff_create", {{"name", "Ayşe Yılmaz"}, {"pin", "0583"}, {"role", "yonetici"}}),
               "pos_staff_create");
  value_of(window.invoke("pos_staff_login", {{"staffId", cashier["id"]}, {"pin", "0583"}}), "pos_staff_login");
  value_of(window.invoke("pos_day_open", {{"openingFloat", 500}, {"note", nullptr}}), "pos_day_open");
  const Json category = value_of(
      window.invoke(
          "pos_menu_create_category",
          {{"input", {{"name", "Izgaralar"}, {"station", "kitchen"}, {"sort_order", 1}, {"is_active", true}}}}),
      "pos_menu_create_category");
  std::vector<int> items;
  for (const auto& [name, price] : {std::pair{"Adana Kebap", 180.0}, {"Lahmacun", 47.3}}) {
    const Json item = create_menu_item(window, category["id"], name, price);
    items.push_back(item["id"].get<int>());
  }

  window.navigate("/pos");
  for (const int id : items) {
    const std::string tile = ".zv-picker-body [data-product-id=\"" + std::to_string(id) + "\"]";
    window.wait_until("document.querySelector(" + Json(tile).dump() + ") !== null");
    window.click_on(tile);
  }
  // The cart's texts: the names, the line prices and the total, each where it sits on the page.
  constexpr std::string_view kCartTexts = R"(
    [...document.querySelectorAll('.zv-cart *')]
      .filter((el) => el.children.length === 0 && ['Adana Kebap', 'Lahmacun', '180,00 ₺', '47,30 ₺', '227,30 ₺']
        .includes(el.textContent.trim()))
      .map((el) => { const r = el.getBoundingClientRect();
                     return { text: el.textContent.trim(), x: Math.floor(r.left), y: Math.floor(r.top),
                              w: Math.ceil(r.right) - Math.floor(r.left), h: Math.ceil(r.bottom) - Math.floor(r.top) }; }))";
  window.wait_until("(" + std::string(kCartTexts) + ").length >= 5");
  window.screenshot(WindowDriver::artifact("lock-cart-open-1366x768.png"));

  window.click_on("header button[title=\"Kilitle (kasiyer değiştir)\"]");
  window.wait_until("document.querySelector('" + std::string(kLock) + "')?.textContent.includes(\"PIN'inizi girin\")");
  EXPECT_EQ(window.eval("document.querySelector('.zv-frame').inert"), Json(true));
  EXPECT_EQ(window.eval("document.querySelector('" + std::string(kLock) + "').contains(document.activeElement)"),
            Json(true));
  // The lock's own colour, and whether it lets anything through.
  const Json layer = window.eval("(() => { const [r, g, b, a = '1'] = getComputedStyle(document.querySelector('" +
                                 std::string(kLock) +
                                 "')).backgroundColor.match(/[\\d.]+/g);"
                                 " return { colour: `rgb(${r}, ${g}, ${b})`, alpha: Number(a) }; })()");
  EXPECT_EQ(layer["alpha"], Json(1)) << layer.dump();
  const Json texts = window.eval(kCartTexts);
  ASSERT_GE(texts.size(), 5u) << texts.dump();
  const Json card = window.eval(R"((() => { const r = document.querySelector('.zv-lock-card').getBoundingClientRect();
                                            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; })())");
  const Json page = window.eval("({ width: innerWidth, height: innerHeight })");
  const std::filesystem::path picture = WindowDriver::artifact("lock-over-cart-1366x768.png");
  const Screenshot shot = window.screenshot(picture);
  // The picture is the page, pixel for pixel: the page's coordinates are the picture's.
  ASSERT_EQ(Json({{"width", shot.width}, {"height", shot.height}}), page);

  // The colours the window shows over each text of the cart, read by the page from the picture.
  std::ostringstream script;
  script << "const bytes = Uint8Array.from(atob('" << base64_of(picture) << "'), (c) => c.charCodeAt(0));\n"
         << "const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));\n"
         << "const canvas = document.createElement('canvas');\n"
         << "canvas.width = image.width; canvas.height = image.height;\n"
         << "const context = canvas.getContext('2d'); context.drawImage(image, 0, 0);\n"
         << "return " << texts.dump() << ".map((t) => { const { data } = context.getImageData(t.x, t.y, t.w, t.h);\n"
         << "  const seen = new Set();\n"
         << "  for (let i = 0; i < data.length; i += 4) seen.add(`rgb(${data[i]}, ${data[i + 1]}, ${data[i + 2]})`);\n"
         << "  return { text: t.text, colours: [...seen] }; });";
  const Json seen = window.run(script.str());
  ASSERT_EQ(seen.size(), texts.size()) << seen.dump();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Json& t = texts[i];
    const bool apart = t["x"].get<double>() >= card["right"].get<double>() ||
                       t["x"].get<double>() + t["w"].get<double>() <= card["left"].get<double>() ||
                       t["y"].get<double>() >= card["bottom"].get<double>() ||
                       t["y"].get<double>() + t["h"].get<double>() <= card["top"].get<double>();
    EXPECT_TRUE(apart) << t.dump() << " under the lock card " << card.dump();
    // Nothing but the lock's own colour: not a trace of the text.
    EXPECT_EQ(seen[i]["colours"], Json::array({layer["colour"]})) << seen[i].dump();
  }
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
