/*
 * Brings up an application inside the test process, feeds it through the same command table its
 * page uses, and tears it down again. Construction makes the directories, points the environment
 * at them, installs the manual clock, then starts the application and seeds it; later steps go
 * through `call` or `must`. Seed data flows in three stages: direct store seeds, a first sync that
 * brings the menu from the simulated cloud, then commands that create stock, recipes and the
 * account. The seed tables, `menu_` and `stock_` are tied together by position, so their order
 * matters. A restart rebuilds only the application context, while the directories, cloud, printer
 * and clock stay.
 */
#include "evenings/world.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>

#include "bridge/store_seed.hpp"
#include "commands/common.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "logging/log.hpp"
#include "setup.hpp"

namespace morvika::evenings {
namespace {

// Holds the newest 40 lines; the mutex is there because lines may be added and copied out from
// different threads.
class QuietLog final : public log::Backend {
 public:
  bool enabled(log::Level level, std::string_view) const override { return level >= log::Level::warn; }
  void write(log::Level level, std::string_view target, std::string message, std::vector<log::Field>) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(fmt::format("{} {} {}", log::level_name(level), target, message));
    if (lines_.size() > kKept) lines_.pop_front();
  }
  void flush() override {}
  // Takes a line as it is, with no level check, unlike what `enabled` reports for the backend
  // path.
  void note(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    if (lines_.size() > kKept) lines_.pop_front();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while logging goes on.
    return {lines_.begin(), lines_.end()};
  }

 private:
  static constexpr std::size_t kKept = 40;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// One instance per process, built on first use, so the log backend, the stderr sink and
// `recent_log` all meet in the same ring. It is not emptied between worlds.
std::shared_ptr<QuietLog>& quiet_log() {
  static std::shared_ptr<QuietLog> log = std::make_shared<QuietLog>();
  return log;
}

// Events have nowhere to go: there is no page.
class NoEvents final : public app::EventEmitter {
 public:
  Status emit(std::string_view, std::string_view) override { return {}; }
};

std::filesystem::path fresh_home(const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  // `mkdtemp` overwrites the six X characters in place, so the pattern must be a writable string,
  // and that same string is the created path returned below.
  std::string pattern = (parent / "evening-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw SimulatorFault{"ev dizini olusturulamadi: " + parent.string()};
  return pattern;
}

// Used both by the seeded config and by the config each start installs, so the two agree.
constexpr std::string_view kDeviceToken = "aksam-cihaz-anahtari";

}  // namespace

void install_quiet_log() {
  log::set_backend(quiet_log());
  app::set_stderr_sink([](const std::string& line) { quiet_log()->note(line); });
}

const std::vector<StockSeed>& stock_seeds() {
  static const std::vector<StockSeed> seeds{
      {"Süt", "lt", 40.0, 2850},    {"Kahve Çekirdeği", "kg", 6.0, 92000}, {"Kıyma", "kg", 25.0, 48000},
      {"Un", "kg", 30.0, 1800},    {"Şeker", "kg", 15.0, 3500},
  };
  return seeds;
}

const std::vector<MenuSeed>& menu_seeds() {
  // These indices must follow the order of `stock_seeds()`: `meat` is 2, the third entry, Kıyma.
  // Reordering one list alone would silently point recipes at the wrong stock.
  enum : std::size_t { milk, coffee, meat, flour, sugar };
  static const std::vector<MenuSeed> seeds{
      {"urun-corba", "Çorba", 52.00, 10, 1, "kat-yemek", {{flour, 0.02}}},
      {"urun-kofte", "Köfte", 100.00, 10, 1, "kat-yemek", {{meat, 0.15}}},
      {"urun-lahmacun", "Lahmacun", 55.25, 10, 1, "kat-yemek", {{meat, 0.045}, {flour, 0.12}}},
      {"urun-fasulye", "Fasulye", 88.60, 10, 1, "kat-yemek", {}},
      {"urun-pide", "Pide", 110.50, 10, 1, "kat-yemek", {{flour, 0.2}, {meat, 0.06}}},
      {"urun-ayran", "Ayran", 15.50, 20, 1, "kat-icecek", {}},
      {"urun-baklava", "Baklava", 64.80, 10, 2, "kat-tatli", {{flour, 0.05}, {sugar, 0.04}}},
      {"urun-sutlac", "Sütlaç", 41.85, 10, 2, "kat-tatli", {{milk, 0.2}, {sugar, 0.03}}},
      {"urun-kunefe", "Künefe", 134.15, 10, 2, "kat-tatli", {{sugar, 0.05}}},
      {"urun-kahve", "Kahve", 41.30, 20, 3, "kat-icecek", {{coffee, 0.007}}},
      {"urun-latte", "Latte", 63.35, 20, 3, "kat-icecek", {{milk, 0.25}, {coffee, 0.018}}},
      {"urun-cay", "Çay", 12.40, 20, 3, "kat-icecek", {}},
  };
  return seeds;
}

// The printer and cloud members are constructed before this body runs, so `start` can already ask
// them for a port and a URL. `setenv` changes the whole process, so a second world would redirect
// the paths of the first.
World::World(SysTime at, const std::filesystem::path& parent, const std::filesystem::path& files)
    : home_(fresh_home(parent)), files_(fresh_home(files)), clock_(std::make_shared<ManualClock>(at)), table_(app::build_command_table()) {
  // Before anything reads a path or the time.
  for (const auto& [name, sub] : {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", ".config"},
                                  std::pair{"XDG_DATA_HOME", ".local/share"}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
    // For `HOME` the empty suffix leaves the home directory itself; the other three become
    // subdirectories of it.
    std::filesystem::path dir = home_ / sub;
    std::filesystem::create_directories(dir);
    ::setenv(name, dir.c_str(), 1);
  }
  set_clock(clock_);
  start();
  set_up();
}

World::~World() {
  // The application goes first, while its directories and the manual clock still exist. The
  // `error_code` overloads keep a failed removal from throwing out of the destructor.
  stop();
  set_clock(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
  std::filesystem::remove_all(files_, ec);
}

// Runs at construction and again on every restart, so anything set on the context here must be set
// anew each time; a change made only on the old context is lost with it.
void World::start() {
  ctx_ = std::make_unique<app::AppContext>();
  app::SetupSteps steps = app::default_setup_steps();
  steps.tasks.clear();
  if (auto s = app::run_setup(*ctx_, std::make_shared<NoEvents>(), std::move(steps)); !s)
    throw SimulatorFault{"uygulama baslatilamadi: " + s.error().chain()};
  // Nothing may race the steps: the work commands would start in the background is done by steps of its own.
  ctx_->sync_cycle = nullptr;
  ctx_->fiscal_export = nullptr;
  ctx_->background_backup = nullptr;
  ctx_->sync_businesses = nullptr;
  ctx_->cloud_call_timeout = std::chrono::milliseconds(3000);
  // Taken from the member so that a limit chosen through `set_sync_limit` survives a restart.
  ctx_->sync_run_limit = sync_limit_;
  // Replaces the agent's config after setup, pointing it at this world's loopback cloud and
  // printer.
  config::Config c = app::default_agent_config();
  c.api_base = cloud_.base_url();
  c.device_token = std::string(kDeviceToken);
  c.printer = config::PrinterConfig{"network", std::string("127.0.0.1"), printer_.port(), {}, {}};
  c.dry_run = false;
  config::normalize_config(c);
  ctx_->agent->replace_config(c);
}

void World::stop() {
  // Makes a second call harmless, such as when the destructor follows a start that left no
  // context.
  if (!ctx_) return;
  ctx_->shutdown.request_stop();
  ctx_.reset();
}

void World::restart() {
  stop();
  start();
  // Zero means nobody has logged in yet. `set_up` is not repeated, so staff, menu and stock ids
  // kept here must still match the data in the home directory.
  if (logged_in_ != 0) {
    const Staff& s = logged_in();
    must("pos_staff_login", Json{{"staffId", s.id}, {"pin", s.pin}});
  }
}

void World::set_sync_limit(std::chrono::milliseconds limit) {
  sync_limit_ = limit;
  // Applies to the running application at once; the stored copy serves the next start.
  if (ctx_) ctx_->sync_run_limit = limit;
}

// Needs a running application, and the reference must not be kept across `restart`, which destroys
// the context behind it.
db::SharedDb& World::db() {
  return *ctx_->db;
}

Answer World::call(std::string_view command, Json args) {
  auto [slot, future] = app::answer_future();
  app::invoke_command(table_, *ctx_, app::CommandCall{std::string(command), std::move(args), std::move(slot)});
  // Blocks until the command fills its slot, which makes each call a finished step before the next
  // begins.
  app::CommandAnswer a = future.get();
  if (!a) return Answer{false, Json(), a.error()};
  // The answer goes through text and back, so callers see parsed JSON; text that does not parse
  // gives a null value with `ok` still true.
  return Answer{true, parse_json(to_text(*a)).value_or(Json()), {}};
}

Json World::must(std::string_view command, Json args) {
  // `args` is copied, not moved, because the error message below prints it.
  Answer a = call(command, args);
  if (!a.ok) throw SimulatorFault{fmt::format("{} {} reddedildi: {}", command, to_text(args), a.error)};
  return std::move(a.value);
}

// Falls back to the first staff entry when no id matches, including 0 before any login; `staff_`
// must not be empty.
const Staff& World::logged_in() const {
  for (const auto& s : staff_)
    if (s.id == logged_in_) return s;
  return staff_.front();
}

std::vector<std::string> World::recent_log() const {
  return quiet_log()->lines();
}

void World::refresh_menu_ids() {
  auto guard = db().lock();
  for (auto& entry : menu_) {
    auto id = guard->query_value<std::int64_t>("SELECT id FROM menu_items WHERE uid = ?1 AND deleted = 0", entry.uid);
    // The outer test is for a query that succeeded, the inner one for a row that was found; either
    // failing gives id 0.
    entry.id = id && *id ? **id : 0;
  }
}

// The order is binding: staff must exist before the login, the menu must be synced before recipes
// can name its ids, and stock must be created before recipes refer to it.
void World::set_up() {
  auto seed = [&](std::string_view what, Json body) {
    auto r = bridge::seed_store(*ctx_, what, body);
    if (!r) throw SimulatorFault{fmt::format("tohum {}: {}", what, r.error().chain())};
    return parse_json(to_text(*r)).value_or(Json());
  };
  seed("config", Json{{"apiBase", cloud_.base_url()},
                      {"token", std::string(kDeviceToken)},
                      {"paused", true},
                      {"printer", {{"port", printer_.port()}}}});
  seed("settings", Json{{"fiscal_mode", "file"},
                        {"fiscal_file_dir", fiscal_dir().string()},
                        {"cash_rounding", 0.5},
                        {"counter_pay_mode", "immediate"},
                        {"cash_variance_threshold", 0.0}});
  seed("businesses", Json::array({Json{{"name", "Tatlıcı"}, {"short_code", "TT"}},
                                  Json{{"name", "Kahveci"}, {"short_code", "KH"}}}));
  Json staff = seed("cashiers", Json::array({Json{{"name", "Mert"}, {"pin", std::string(kManagerPin)}, {"role", "yonetici"}},
                                             Json{{"name", "Ayşe"}, {"pin", "1111"}},
                                             Json{{"name", "Mehmet"}, {"pin", "2222"}}}));
  // Matched to the seeded cashiers by position, so the list must keep their order; the first is
  // the manager and its pin must equal `kManagerPin`.
  const char* pins[] = {"9999", "1111", "2222"};
  for (std::size_t i = 0; i < staff.size(); ++i)
    staff_.push_back(Staff{staff[i]["id"].get<std::int64_t>(), staff[i]["name"].get<std::string>(), pins[i], i == 0});

  cloud_.menu_category("kat-yemek", "Yemekler");
  cloud_.menu_category("kat-tatli", "Tatlılar");
  cloud_.menu_category("kat-icecek", "İçecekler");
  // Fills `menu_` in seed order with id 0; the real ids are read only after the sync.
  for (const MenuSeed& m : menu_seeds()) {
    cloud_.menu_put(CloudMenuItem{m.uid, m.name, m.price, m.vat_rate, m.business_id, m.category_uid, false, 0});
    menu_.push_back(MenuEntry{m.uid, 0, m.name});
  }
  // The cloud's menu, tables and the tenant's zone arrive with the first sync.
  must("pos_sync_now");
  refresh_menu_ids();
  for (const auto& entry : menu_)
    if (entry.id == 0) throw SimulatorFault{"menu cekilemedi: " + entry.name};

  // The owner sets up the stock, recipes and the customer account at the till.
  logged_in_ = staff_[0].id;
  must("pos_staff_login", Json{{"staffId", staff_[0].id}, {"pin", staff_[0].pin}});
  for (const StockSeed& s : stock_seeds()) {
    Json item = must("pos_stock_create", Json{{"input",
                                              {{"name", s.name},
                                               {"unit", s.unit},
                                               {"qty_on_hand", s.qty},
                                               {"unit_cost_cents", s.unit_cost_cents}}}});
    stock_.push_back(StockEntry{item["local_id"].get<std::int64_t>(), s.name, s.unit});
  }
  // Index `i` names the same item in `menu_seeds()` and `menu_`. For Köfte, `i` is 1 and its
  // recipe {2, 0.15} becomes the id of `stock_[2]` with 0.15 kg per unit sold.
  for (std::size_t i = 0; i < menu_seeds().size(); ++i) {
    const MenuSeed& m = menu_seeds()[i];
    if (m.recipe.empty()) continue;
    Json lines = Json::array();
    for (const auto& [stock, qty] : m.recipe)
      lines.push_back(Json{{"stock_item_id", stock_[stock].id}, {"qty_per_unit", qty}});
    must("pos_recipe_set", Json{{"menuItemId", menu_[i].id}, {"lines", lines}});
  }
  Json account = must("pos_ar_create_account", Json{{"input", {{"name", "Kaya İnşaat"}, {"phone", "05321112233"}}}});
  account_id_ = account["local_id"].get<std::int64_t>();
  must("pos_ar_set_credit_limit", Json{{"accountId", account_id_}, {"limit", 600.0}});
}

}  // namespace morvika::evenings
