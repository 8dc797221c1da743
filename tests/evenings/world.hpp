// The world of one simulated evening: a home of its own (HOME and the XDG directories point into it before
// anything starts), the application started in-process by its own setup step but without any long-running
// task, every command called through the command table exactly as the page calls it, a clock the simulator
// moves by hand (the machine reads UTC, the tenant Istanbul), the till's receipt printer on a loopback
// listener and the evening's cloud on loopback.
//
// Nothing runs in the background: the slots that would start a sync, a fiscal export or a backup after a
// command are left empty, so an evening replays exactly from its steps. A sync is a step of its own
// (`pos_sync_now`), the fiscal files are written when a rule reads them (`pos_fiscal_flush`), and a restart
// is a real start of the application on the same home.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_context.hpp"
#include "db/shared_db.hpp"
#include "dispatch/command_table.hpp"
#include "evenings/sim_cloud.hpp"
#include "fakes/tcp_printer.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace morvika::evenings {

// What a command answered: its value, or its refusal's text.
struct Answer {
  bool ok = false;
  Json value;
  std::string error;
};

// A fault of the simulator itself (a set-up command refused, a file it cannot read): the evening stops and
// the fault is reported as such, never as a break of a rule.
struct SimulatorFault {
  std::string what;
};

// The evening's staff, as the seeds create them.
struct Staff {
  std::int64_t id = 0;
  std::string name;
  std::string pin;
  bool manager = false;
};

inline constexpr std::string_view kManagerPin = "9999";

// An item of the evening's menu as the cloud serves it at the start; `recipe` by stock item index.
struct MenuSeed {
  std::string uid;
  std::string name;
  double price = 0;
  double vat_rate = 10;
  std::int64_t business_id = 1;
  std::string category_uid;
  std::vector<std::pair<std::size_t, double>> recipe;
};
const std::vector<MenuSeed>& menu_seeds();

// An item of the evening's menu with the till's id (0 once the cloud deleted it).
struct MenuEntry {
  std::string uid;
  std::int64_t id = 0;
  std::string name;
};

struct StockSeed {
  std::string name;
  std::string unit;
  double qty = 0;
  std::int64_t unit_cost_cents = 0;
};
const std::vector<StockSeed>& stock_seeds();

struct StockEntry {
  std::int64_t id = 0;
  std::string name;
  std::string unit;
};

class World {
 public:
  // The evening starts at `start` (UTC), its home under `parent` (a fresh directory removed at the end), the
  // fiscal files under `files` (which the till refuses to write below a system directory such as /dev/shm).
  World(SysTime start, const std::filesystem::path& parent, const std::filesystem::path& files);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Answer call(std::string_view command, Json args = Json::object());
  // A command the simulator needs to succeed (set-up, reading the till's answers for the rules).
  Json must(std::string_view command, Json args = Json::object());

  // The application stopped and started again on the same home, as after a restore; the cashier who was
  // logged in logs in again.
  void restart();

  db::SharedDb& db();
  // The receipt printer on the loopback: what the till printed, connection by connection.
  testing::TcpPrinterListener& printer() { return printer_; }
  SimCloud& cloud() { return cloud_; }
  ManualClock& clock() { return *clock_; }
  void advance(std::chrono::seconds by) { clock_->advance(by); }

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path fiscal_dir() const { return files_ / "mali"; }
  std::filesystem::path import_dir() const { return home_ / ".config" / "morvika"; }

  // The sync run's time limit for the next `pos_sync_now` (a silent cloud is waited for this long).
  void set_sync_limit(std::chrono::milliseconds limit);

  const std::vector<Staff>& staff() const { return staff_; }
  const Staff& logged_in() const;
  void set_logged_in(std::int64_t staff_id) { logged_in_ = staff_id; }
  const std::vector<MenuEntry>& menu() const { return menu_; }
  // The till's id of a cloud menu uid, reread after a menu pull (a deleted item has none).
  void refresh_menu_ids();
  const std::vector<StockEntry>& stock() const { return stock_; }
  std::int64_t account_id() const { return account_id_; }
  std::vector<std::int64_t> business_ids() const { return {1, 2, 3}; }

  // Lines the application logged at warning or above, the latest last (for a break's report).
  std::vector<std::string> recent_log() const;

 private:
  void start();
  void stop();
  void set_up();

  std::filesystem::path home_;
  std::filesystem::path files_;
  std::shared_ptr<ManualClock> clock_;
  testing::TcpPrinterListener printer_;
  SimCloud cloud_;
  app::CommandTable table_;
  std::unique_ptr<app::AppContext> ctx_;
  std::chrono::milliseconds sync_limit_{30000};
  std::vector<Staff> staff_;
  std::int64_t logged_in_ = 0;
  std::vector<MenuEntry> menu_;
  std::vector<StockEntry> stock_;
  std::int64_t account_id_ = 0;
};

// Where the application's log lines go while evenings run: kept in a small ring, shown with a break.
void install_quiet_log();

}  // namespace morvika::evenings
