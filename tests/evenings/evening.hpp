// One simulated evening: a world, the model of what the simulator did, the list of steps it takes and the
// rules held after each one. Steps are replayable records (a kind and a seed of their own): the targets of a
// step are chosen when it runs, among what exists then, so any sub-list of an evening's steps is an evening
// too, which is what the shrinker replays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "evenings/change_watch.hpp"
#include "evenings/model.hpp"
#include "evenings/world.hpp"

namespace morvika::evenings {

enum class Kind {
  // tables
  open_check, send_order, transfer, merge, unmerge, interim_payment, close_check, close_split, write_off,
  reopen_check, void_order, amend_line, check_method, move_items, refund_check_payment,
  // counter
  counter_sale, collect, cancel_counter, edit_order, counter_method, counter_to_table,
  // refunds and corrections
  refund_full, refund_qty, refund_value, cross_day_refund, cross_day_correction,
  // out of revenue
  complimentary, staff_meal,
  // cash
  cash_movement, expense, account_payment,
  // menu and stock
  menu_price, menu_vat, menu_business, menu_delete, recipe_change, stock_count, stock_import,
  // the drawer and the day
  handover, day_close, day_reopen,
  // the cloud
  sync_round, qr_order, online_payment,
  // the store
  backup, restore,
  // less often, each a way a till goes wrong
  cash_movement_edit, wrong_pin, repeat_request, free_text_sale, tip_payout, close_empty_check, twin_lines,
  sync_answer_lost, sync_stale_menu, quick_item,
};

struct StepRecord {
  Kind kind;
  std::uint64_t seed = 0;
  friend bool operator==(const StepRecord&, const StepRecord&) = default;
};

std::string_view kind_name(Kind kind);
std::optional<Kind> kind_from_name(std::string_view name);
// Every kind with its weight in a generated evening.
const std::vector<std::pair<Kind, int>>& kind_weights();
// An evening's steps, from its seed; kinds in `without` are left out.
std::vector<StepRecord> generate_steps(std::uint64_t seed, int count, const std::vector<Kind>& without = {});

// A rule found broken after a step.
struct Break {
  std::size_t step = 0;  // index in the list run, 0-based
  std::string rule;      // "1".."8", with a short name
  std::string expected;
  std::string found;
  std::string detail;
};

struct RunOptions {
  std::filesystem::path parent;  // where homes are made
  std::filesystem::path files;   // where the fiscal files are written
  bool expensive_every_step = false;
  int expensive_every = 8;  // the open day's Z sums and the fiscal files: every this many steps and at closes
  bool trace = false;       // each step's text on standard error as it runs
  // Breaks whose rule text holds one of these are not reported (to look past a fault already known).
  std::vector<std::string> ignore;
  // When given, only breaks whose rule, step and detail hold every one of these are reported (to look for one
  // fault among others).
  std::vector<std::string> want;
  // When given, each step's kind is counted here: taken by the till, refused, or with nothing to act on.
  struct KindCount {
    long long ok = 0, refused = 0, idle = 0;
  };
  std::map<Kind, KindCount>* stats = nullptr;
};

// What a step did, for the report: its text, and whether the till refused what it asked.
struct StepOutcome {
  std::string text;
  bool refused = false;
};

class Evening {
 public:
  Evening(std::uint64_t seed, RunOptions options);
  ~Evening();

  // Runs the steps in order, checking the rules after each, and stops at the first break.
  std::optional<Break> run(const std::vector<StepRecord>& steps);
  // The text of each step run so far.
  const std::vector<std::string>& texts() const { return texts_; }
  std::size_t steps_run() const { return texts_.size(); }

  // --- what steps use ---------------------------------------------------------------------------------------
  World& world() { return *world_; }
  Model& model() { return model_; }
  std::mt19937_64& rng() { return rng_; }
  std::int64_t pick(std::int64_t lo, std::int64_t hi);  // inclusive
  bool chance(double p);
  template <class T>
  const T& pick_of(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(v.size()) - 1))];
  }

  // A command of the step: a refusal is recorded and held to rule 8 (it must have written nothing).
  Answer attempt(std::string_view command, Json args);
  // A command the step needs (reading the till): a refusal is a fault of the simulator.
  Json read(std::string_view command, Json args = Json::object());

  // The day and the shift staff open before they sell, when none is open.
  bool ensure_day();
  void log_in(const Staff& s);
  // Rows of the till's database, for what no command answers (the outbox, stock movements).
  template <class F>
  void with_db(F&& f) {
    auto guard = world_->db().lock();
    f(*guard);
  }

  // A request key the page makes for a new request: never one used before this evening.
  std::string new_request(std::string_view prefix) { return fmt::format("{}-{}", prefix, memory.next_request++); }

  // A break found inside a step (rule 1 at a refund, rule 7 at a close): reported after the step.
  void broke(std::string rule, std::string expected, std::string found, std::string detail = {});

  // Backups the simulator took: the file, and the model as it stood.
  struct Backup {
    std::string path;
    std::string sha256;
    Model model;
    // The fiscal files' lines when the backup was taken.
    std::vector<std::string> fiscal_lines;
    // Those of them a restore had gone back past by then: the backup's till holds none of their sales.
    std::multiset<std::string> lost_fiscal_lines;
  };
  std::vector<Backup>& backups() { return backups_; }
  void after_restart();

  // What the rules remember between steps.
  struct RuleMemory {
    // Each outbox key with the content it was last queued with, and whether the cloud took that content (a
    // pending row may still be rewritten before it goes), across restores.
    std::map<std::string, std::pair<std::string, bool>> outbox_keys;
    std::map<std::int64_t, std::string> synced_rows;
    std::map<std::int64_t, double> stock_baseline;
    std::set<std::int64_t> unsynced_before_sync;
    std::size_t conflicts_seen = 0;
    std::size_t number_conflicts_seen = 0;
    // The page's request keys are new each time, whatever a restore brought back.
    std::int64_t next_request = 1;
    // What guests did through the cloud, which no restore of the till takes back: the check (the till's id)
    // each QR order was placed for and its total, and the online money paid for each check.
    std::map<std::int64_t, std::int64_t> qr_owner;
    std::map<std::int64_t, Kurus> qr_total;
    std::map<std::int64_t, Kurus> online_for;
    // The online money the till last showed on each open check: what it counts is the guests' until its check
    // closes, whatever the check's table or merges.
    std::map<std::int64_t, Kurus> online_shown;
    // The fiscal lines filed after a backup that a restore of it went back past: the sales they state are no
    // longer the till's, while the files, which no restore rewrites, keep them.
    std::multiset<std::string> lost_fiscal_lines;
  } memory;

 private:
  void check_rules(std::size_t index, bool expensive);
  std::optional<Break> take_break(std::size_t index);

  std::uint64_t seed_;
  RunOptions options_;
  std::unique_ptr<World> world_;
  Model model_;
  std::mt19937_64 rng_;
  ChangeWatch watch_;
  std::vector<std::string> texts_;
  std::vector<std::string> step_refusals_;
  std::vector<Break> pending_;  // every break found in the step, the first first
  std::vector<Backup> backups_;

};

// Runs one step of `kind` with the evening's generator seeded by the step.
StepOutcome run_step(Evening& e, Kind kind);

}  // namespace morvika::evenings
