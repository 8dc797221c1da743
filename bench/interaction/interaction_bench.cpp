// Interaction latency in the real window: the program (with its test hook, driven through the window driver)
// on a busy day's data, from a synthetic press to the frame that shows its result, for the presses of a
// waiter's evening: add a product to the cart, open a table to its check page, send to the kitchen, open the
// checkout, type one digit in "Alınan Nakit". Each is set against a bare tap measured on the same page in the
// same run, pressed in turn with it: a button the benchmark adds to the page, in the part where the action shows
// its result (the cart's header, the map's header, the checkout's cash box), whose press changes only its text.
//
// Measured inside the page: every press starts at the beginning of a frame (in an animation-frame callback),
// performance.now() at the press, then the animation frame after the result is in the DOM, the frame that
// draws it. 50 presses each; the medians give the ratios ("ratio tap_<action>/bare_tap"), the slowest press of
// each is reported beside them. Needs a display and a session bus (interaction.sh starts them when missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "busy_day.hpp"
#include "db/shared_db.hpp"
#include "logging/log.hpp"
#include "pos/menu/menu_admin.hpp"
#include "pos/records/inputs.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/store.hpp"
#include "util/timestamp.hpp"
#include "window/window_driver.hpp"

namespace morvika::bench {
namespace {

using testing::Json;
using testing::WindowDriver;
using testing::WindowOptions;
using namespace std::chrono_literals;

constexpr int kPresses = 50;
constexpr int kCategories = 8;
constexpr int kItemsPerCategory = 15;
// Tables with a check open at the start, and free ones to open (one per press).
constexpr int kBusyTables = 20;
constexpr int kTables = kBusyTables + kPresses + 10;
constexpr int kHistoryDays = 6;
constexpr const char* kPin = "2580";

std::int64_t& cashier_id() {
  static std::int64_t id = 0;
  return id;
}

class QuietLog final : public log::Backend {
 public:
  bool enabled(log::Level, std::string_view) const override { return false; }
  void write(log::Level, std::string_view, std::string, std::vector<log::Field>) override {}
  void flush() override {}
};

// --- The home: a paired device in table service, its menu, its table plan and a busy week behind it --------

void write_private(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file) << text;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// How many days lie between the busy days' first day and today (UTC), so that the last one is today.
int today_index() {
  auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  auto first = std::chrono::floor<std::chrono::days>(day_start(0));
  return static_cast<int>((today - first).count());
}

void prepare_home(const std::filesystem::path& home) {
  const auto dir = home / ".config" / "morvika";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  // Paired as pairing leaves it: dry-run printing, the agent paused, a closed loopback port as its cloud.
  write_private(dir / "config.json",
                R"({"api_base":"http://127.0.0.1:9","printer":{"type":"dry_run"},"dry_run":true,"paused":true})");
  write_private(dir / "device_token.secret", "bench-cihaz-anahtari");

  log::set_backend(std::make_shared<QuietLog>());
  auto shared = pos::store_open(dir / "durnavi_pos.db");
  if (!shared) {
    std::fprintf(stderr, "store: %s\n", shared.error().chain().c_str());
    std::abort();
  }
  auto db = shared->lock();
  must(pos::meta_set(*db, "pos_mode", "masa"));
  must(pos::meta_set(*db, "restaurant_name", "Yoğun Lokanta"));
  for (int c = 0; c < kCategories; ++c) {
    pos::CategoryInput category{"Kategori " + std::to_string(c + 1), c % 2 ? "bar" : "kitchen", c, true};
    auto made = pos::menu_category_create(*db, category);
    if (!made) std::abort();
    for (int i = 0; i < kItemsPerCategory; ++i) {
      pos::MenuItemInput item;
      item.category_id = made->id;
      item.name = "Ürün " + std::to_string(c * kItemsPerCategory + i + 1);
      item.price = 40 + 5 * i;
      item.sort_order = i;
      item.business_id = 1;
      if (!pos::menu_item_create(*db, item)) std::abort();
    }
  }
  const std::string now = format_store(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  for (int t = 1; t <= kTables; ++t) {
    must(db->run("INSERT INTO tables(id, table_no, capacity, status, sort_order, updated_at, server_status, zone) "
                 "VALUES(?1, ?2, 4, 'available', ?1, ?3, 'available', ?4)",
                 t, std::to_string(t), now, t % 2 ? "Salon" : "Bahçe"));
  }
  add_busy_day_people(*db);
  // The cashier on duty, whose PIN the run logs in with.
  auto cashier = pos::staff_create(*db, "Kasiyer", kPin, "yonetici");
  if (!cashier) std::abort();
  cashier_id() = cashier->id;
  const int today = today_index();
  for (int d = today - kHistoryDays; d <= today; ++d) add_day(*db, d, DayMix{true});
}

// --- Presses measured in the page ---------------------------------------------------------------------------

// The page's measuring helpers, installed once per page load: `tap` starts at a frame's beginning, presses, and
// answers the milliseconds until the animation frame after `done` first holds.
constexpr const char* kHelpers = R"js(
if (!window.__zvBench) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  const until = (done, limit) =>
    new Promise((resolve, reject) => {
      if (done()) return resolve();
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error('no result within ' + limit + ' ms'));
      }, limit);
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve();
      });
      observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  const tap = async (press, done, limit = 15000) => {
    await frame();
    const start = performance.now();
    press();
    await until(done, limit);
    return (await frame()) - start;
  };
  // The reference: a button of the page's own, in the part of the page where the action shows its result,
  // whose press changes only its text.
  const bare = (where) => {
    const container = document.querySelector(where);
    let button = container.querySelector(':scope > #zv-bench-bare');
    if (!button) {
      document.getElementById('zv-bench-bare')?.remove();
      button = document.createElement('button');
      button.id = 'zv-bench-bare';
      button.type = 'button';
      button.className = 'btn btn-ghost';
      button.textContent = '0';
      button.addEventListener('click', () => (button.textContent = String(Number(button.textContent) + 1)));
      container.append(button);
    }
    const before = button.textContent;
    return tap(() => button.click(), () => button.textContent !== before);
  };
  const text = (el) => (el ? el.textContent.trim() : '');
  window.__zvBench = { frame, until, tap, bare, text };
}
return true;
)js";

struct Samples {
  std::vector<double> action;
  std::vector<double> bare;
};

// The frame that draws the whole check page again, with nothing to build or lay out: what any press that
// brings a new page can cost at least on this display, measured beside the opens.
std::vector<double>& page_repaints() {
  static std::vector<double> all;
  return all;
}

std::map<std::string, Samples>& samples() {
  static std::map<std::string, Samples> all;
  return all;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double slowest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

class Bench {
 public:
  Bench() : window_(options()) {
    window_.resize(1100, 720);
    must_ok(window_.invoke("pos_staff_login", {{"staffId", cashier_id()}, {"pin", kPin}}));
    must_ok(window_.invoke("pos_day_open", {{"openingFloat", 500}, {"note", nullptr}}));
    // Checks open on the first tables, each with three orders of four lines.
    for (int t = 1; t <= kBusyTables; ++t) {
      Json check = must_ok(window_.invoke("pos_open_session", {{"tableId", t}, {"guestCount", 4}}));
      const std::int64_t id = check["value"]["local_id"].get<std::int64_t>();
      if (t == 1) check_id_ = id;
      for (int o = 0; o < 3; ++o) {
        Json items = Json::array();
        for (int k = 0; k < 4; ++k) {
          const int item = 1 + (t * 7 + o * 5 + k * 3) % (kCategories * kItemsPerCategory);
          items.push_back({{"menu_item_id", item}, {"name", "Ürün " + std::to_string(item)}, {"qty", 1 + k % 2},
                           {"unit_price", 50}, {"modifiers", Json::array()}, {"station", "kitchen"}});
        }
        must_ok(window_.invoke("pos_send_order",
                               {{"input", {{"session_id", id}, {"items", items}, {"customer_note", nullptr}, {"coupon", nullptr}}},
                                {"clientRequestId", "bench-" + std::to_string(t) + "-" + std::to_string(o)}}));
      }
    }
  }

  WindowDriver& window() { return window_; }
  std::int64_t check_id() const { return check_id_; }

  // Loads a path of the interface and waits until `ready` holds; installs the measuring helpers.
  void open(const std::string& path, const std::string& ready) {
    window_.navigate(path);
    settle(ready);
  }
  void settle(const std::string& ready) {
    window_.wait_until(ready, 30s);
    window_.run(kHelpers);
  }
  double measure(const std::string& body) { return window_.run(body, 60s).get<double>(); }
  // A bare tap on a button put in `where` (a selector) of the page on screen.
  double bare(const std::string& where) { return measure("return window.__zvBench.bare(" + Json(where).dump() + ");"); }

 private:
  static WindowOptions options() {
    WindowOptions o;
    o.home = home_dir();
    prepare_home(o.home);
    return o;
  }
  static std::filesystem::path home_dir() {
    static std::string dir = [] {
      std::string tmpl = (std::filesystem::temp_directory_path() / "morvika-interaction-XXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
      return tmpl;
    }();
    return dir;
  }
  static Json must_ok(Json answer) {
    if (!answer.value("ok", false)) {
      std::fprintf(stderr, "setup call failed: %s\n", answer.dump().c_str());
      std::abort();
    }
    return answer;
  }

  WindowDriver window_;
  std::int64_t check_id_ = 0;
};

std::unique_ptr<Bench>& bench() {
  static std::unique_ptr<Bench> b;
  return b;
}

void report(benchmark::State& state, const std::string& name, const Samples& s) {
  samples()[name] = s;
  state.SetIterationTime(median(s.action) / 1000.0);
  state.counters["median_ms"] = median(s.action);
  state.counters["slowest_ms"] = slowest(s.action);
  state.counters["bare_median_ms"] = median(s.bare);
  state.counters["bare_slowest_ms"] = slowest(s.bare);
}

const std::string kCheckReady =
    "document.querySelector('.cp-head h1')?.textContent.startsWith('Masa') && "
    "document.querySelectorAll('.zv-picker-body [data-product-id]').length > 0";
// Where the check page's presses show their results: the cart's header.
const std::string kCartHead = "section.zv-cart .zv-cart-head";
const std::string kMapReady = "document.querySelectorAll('.map-grid [data-table-id]').length > 0";

// The cart's lines of the check page, taken away one by one (not measured).
void empty_cart(WindowDriver& w) {
  w.run(R"js(
    for (let i = 0; i < 50; i++) {
      const remove = document.querySelector('.zv-cart-lines .zv-line-remove');
      if (!remove) break;
      remove.click();
      await window.__zvBench.frame();
    }
    return true;
  )js");
  w.wait_until("document.querySelectorAll('.zv-cart-lines li .zv-line-remove').length === 0");
}

void BM_TapAddProduct(benchmark::State& state) {
  Bench& b = *bench();
  Samples s;
  for (auto _ : state) {
    b.open("/pos/" + std::to_string(b.check_id()), kCheckReady);
    empty_cart(b.window());
    for (int i = 0; i < kPresses; ++i) {
      if (i % 5 == 0) empty_cart(b.window());
      s.bare.push_back(b.bare(kCartHead));
      const int product = (i * 7) % kItemsPerCategory;
      s.action.push_back(b.measure(R"js(
        const B = window.__zvBench;
        const badge = () => B.text(document.querySelector('section.zv-cart .zv-cart-head .badge'));
        const before = badge();
        const tile = document.querySelectorAll('.zv-picker-body [data-product-id]')[)js" +
                                     std::to_string(product) + R"js(];
        return B.tap(() => tile.click(), () => badge() !== before);
      )js"));
    }
    empty_cart(b.window());
    report(state, "add_product", s);
  }
}

void BM_TapOpenTable(benchmark::State& state) {
  Bench& b = *bench();
  Samples s;
  for (auto _ : state) {
    b.open("/pos/masalar", kMapReady);
    for (int i = 0; i < kPresses; ++i) {
      const int table = kBusyTables + 1 + i;
      s.bare.push_back(b.bare(".map-head"));
      // The table's dialog (not measured), then the press on "Masayı Aç".
      b.window().run("document.querySelector('.map-grid [data-table-id=\"" + std::to_string(table) +
                     "\"]').click(); return true;");
      b.window().wait_until("document.querySelector('button[form=\"map-open-form\"]:not([disabled])') !== null");
      // Done on the check page as the waiter uses it: its head, its menu grid and its cart, not a part of it.
      s.action.push_back(b.measure(R"js(
        const B = window.__zvBench;
        const open = document.querySelector('button[form="map-open-form"]');
        const shown = () =>
          B.text(document.querySelector('.cp-head h1')) === 'Masa )js" +
                                   std::to_string(table) + R"js(' &&
          document.querySelector('.cp-body .zv-picker-body [data-product-id]') !== null &&
          document.querySelector('.cp-body section.zv-cart .zv-cart-head') !== null;
        return B.tap(() => open.click(), shown);
      )js"));
      // The check page hidden (not measured), then shown again as it stands.
      b.window().run("document.querySelector('.cp').style.visibility = 'hidden'; await window.__zvBench.frame(); "
                     "await window.__zvBench.frame(); return true;");
      page_repaints().push_back(b.measure(R"js(
        const B = window.__zvBench;
        const page = document.querySelector('.cp');
        return B.tap(() => (page.style.visibility = ''), () => page.style.visibility === '');
      )js"));
      // Back to the map the way a waiter goes (not measured).
      b.window().run("document.querySelector('.cp-head button').click(); return true;");
      b.settle(kMapReady);
    }
    report(state, "open_table", s);
  }
}

void BM_TapSendToKitchen(benchmark::State& state) {
  Bench& b = *bench();
  Samples s;
  for (auto _ : state) {
    b.open("/pos/" + std::to_string(b.check_id() + 1), kCheckReady);
    empty_cart(b.window());
    for (int i = 0; i < kPresses; ++i) {
      // One line in the cart (not measured).
      b.window().run("document.querySelector('.zv-picker-body [data-product-id]').click(); return true;");
      b.window().wait_until("document.querySelector('.zv-cart-big.btn-primary:not([disabled])') !== null");
      s.bare.push_back(b.bare(kCartHead));
      s.action.push_back(b.measure(R"js(
        const B = window.__zvBench;
        const toasts = () => [...document.querySelectorAll('.zv-toast-text')].filter((t) => t.textContent.includes('Sipariş mutfağa gönderildi')).length;
        const before = toasts();
        const send = document.querySelector('.zv-cart-big.btn-primary');
        const emptied = () => document.querySelectorAll('.zv-cart-lines .zv-line-remove').length === 0;
        return B.tap(() => send.click(), () => emptied() && toasts() > before);
      )js"));
      // The toasts of this send go before the next one is measured.
      b.window().run("document.querySelectorAll('.zv-toast button').forEach((b) => b.click()); return true;");
      b.window().wait_until("document.querySelectorAll('.zv-toast').length === 0");
    }
    report(state, "send_to_kitchen", s);
  }
}

const std::string kCheckoutShown =
    "[...document.querySelectorAll('[role=dialog] h2')].some((h) => h.textContent.trim() === 'Adisyonu Kapat')";

void BM_TapOpenCheckout(benchmark::State& state) {
  Bench& b = *bench();
  Samples s;
  for (auto _ : state) {
    b.open("/pos/" + std::to_string(b.check_id() + 2), kCheckReady);
    empty_cart(b.window());
    for (int i = 0; i < kPresses; ++i) {
      s.bare.push_back(b.bare(kCartHead));
      s.action.push_back(b.measure(R"js(
        const B = window.__zvBench;
        const bill = document.querySelector('.zv-cart-big.btn-outline');
        return B.tap(() => bill.click(), () => )js" +
                                   kCheckoutShown + R"js();
      )js"));
      // Closed again with "Vazgeç" (not measured).
      b.window().run(
          "[...document.querySelectorAll('[role=dialog] footer button')].find((x) => x.textContent.trim() === "
          "'Vazgeç').click(); return true;");
      b.window().wait_until("!(" + kCheckoutShown + ")");
    }
    report(state, "open_checkout", s);
  }
}

void BM_TapTypeDigit(benchmark::State& state) {
  Bench& b = *bench();
  Samples s;
  for (auto _ : state) {
    b.open("/pos/" + std::to_string(b.check_id() + 3), kCheckReady);
    empty_cart(b.window());
    b.window().run("document.querySelector('.zv-cart-big.btn-outline').click(); return true;");
    b.window().wait_until("document.querySelector('input[aria-label=\"Alınan Nakit\"]') !== null");
    for (int i = 0; i < kPresses; ++i) {
      if (i % 4 == 0) {
        // A new amount: the field emptied (not measured).
        b.window().run(R"js(
          const input = document.querySelector('input[aria-label="Alınan Nakit"]');
          input.focus();
          input.select();
          document.execCommand('delete');
          return true;
        )js");
        b.window().wait_until("document.querySelector('input[aria-label=\"Alınan Nakit\"]').value === ''");
      }
      s.bare.push_back(b.bare(".zv-co-cash"));
      const std::string digit = std::to_string(1 + i % 9);
      s.action.push_back(b.measure(R"js(
        const B = window.__zvBench;
        const input = document.querySelector('input[aria-label="Alınan Nakit"]');
        input.focus();
        const want = input.value + ')js" + digit + R"js(';
        const change = () => B.text(document.querySelector('.zv-co-change'));
        const before = change();
        return B.tap(() => document.execCommand('insertText', false, ')js" +
                                   digit + R"js('), () => input.value === want && change() !== before);
      )js"));
    }
    report(state, "type_digit", s);
  }
}



BENCHMARK(BM_TapAddProduct)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapOpenTable)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapSendToKitchen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapOpenCheckout)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapTypeDigit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvika::bench

int main(int argc, char** argv) {
  using namespace morvika::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    bench() = std::make_unique<Bench>();
    benchmark::RunSpecifiedBenchmarks();
    bench()->window().stop();
    const auto home = bench()->window().home();
    bench().reset();
    std::filesystem::remove_all(home);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  for (const auto& [name, s] : samples()) {
    std::printf("%s: median %.1f ms, slowest %.1f ms; bare_tap median %.1f ms, slowest %.1f ms (%zu presses)\n",
                name.c_str(), median(s.action), slowest(s.action), median(s.bare), slowest(s.bare), s.action.size());
  }
  const auto& repaints = page_repaints();
  if (!repaints.empty()) {
    std::printf("page_repaint: median %.1f ms, slowest %.1f ms (%zu frames)\n", median(repaints), slowest(repaints),
                repaints.size());
  }
  for (const auto& [name, s] : samples()) {
    const double bare = median(s.bare);
    if (bare > 0) std::printf("ratio tap_%s/bare_tap %.2f\n", name.c_str(), median(s.action) / bare);
  }
  // The floor beside the open: how a whole page's drawing compares with a bare tap, and how far the open is
  // from only drawing its page.
  if (const auto it = samples().find("open_table"); it != samples().end() && !repaints.empty()) {
    const double floor = median(repaints);
    if (median(it->second.bare) > 0) std::printf("ratio page_repaint/bare_tap %.2f\n", floor / median(it->second.bare));
    if (floor > 0) std::printf("ratio tap_open_table/page_repaint %.2f\n", median(it->second.action) / floor);
  }
  benchmark::Shutdown();
  return 0;
}
