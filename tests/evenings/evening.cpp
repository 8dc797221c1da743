/*
 * Generates an evening's steps from a seed and runs them one by one against a simulated till. For
 * each step, run() reseeds the generator, advances the clock, lets run_step() act and then checks
 * the rules. Commands sent through attempt() are watched for rows written despite a refusal.
 * Breaks gather in pending_ through broke(), and take_break() picks the one to report, which ends
 * the run.
 */
#include "evenings/evening.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "db/shared_db.hpp"
#include "evenings/rules.hpp"
#include "util/timestamp.hpp"

namespace morvika::evenings {
namespace {

// The weight is relative, not a percentage: send_order at 70 is drawn about 35 times as often as
// backup at 2.
struct KindName {
  Kind kind;
  const char* name;
  int weight;
};

// Weighted so that every kind happens several times in a few hundred steps; the ones that make what the
// others correct (sales, checks, orders) most often.
constexpr KindName kKinds[] = {
    {Kind::open_check, "open_check", 40},
    {Kind::send_order, "send_order", 70},
    {Kind::transfer, "transfer", 8},
    {Kind::merge, "merge", 8},
    {Kind::unmerge, "unmerge", 4},
    {Kind::interim_payment, "interim_payment", 14},
    {Kind::close_check, "close_check", 36},
    {Kind::close_split, "close_split", 12},
    {Kind::write_off, "write_off", 5},
    {Kind::reopen_check, "reopen_check", 12},
    {Kind::void_order, "void_order", 8},
    {Kind::amend_line, "amend_line", 10},
    {Kind::check_method, "check_method", 10},
    {Kind::move_items, "move_items", 5},
    {Kind::refund_check_payment, "refund_check_payment", 5},
    {Kind::counter_sale, "counter_sale", 60},
    {Kind::collect, "collect", 10},
    {Kind::cancel_counter, "cancel_counter", 10},
    {Kind::edit_order, "edit_order", 16},
    {Kind::counter_method, "counter_method", 10},
    {Kind::counter_to_table, "counter_to_table", 5},
    {Kind::refund_full, "refund_full", 14},
    {Kind::refund_qty, "refund_qty", 16},
    {Kind::refund_value, "refund_value", 12},
    {Kind::cross_day_refund, "cross_day_refund", 8},
    {Kind::cross_day_correction, "cross_day_correction", 3},
    {Kind::complimentary, "complimentary", 6},
    {Kind::staff_meal, "staff_meal", 6},
    {Kind::cash_movement, "cash_movement", 8},
    {Kind::expense, "expense", 5},
    {Kind::account_payment, "account_payment", 5},
    {Kind::menu_price, "menu_price", 5},
    {Kind::menu_vat, "menu_vat", 5},
    {Kind::menu_business, "menu_business", 5},
    {Kind::menu_delete, "menu_delete", 2},
    {Kind::recipe_change, "recipe_change", 5},
    {Kind::stock_count, "stock_count", 5},
    {Kind::stock_import, "stock_import", 4},
    {Kind::handover, "handover", 6},
    {Kind::day_close, "day_close", 5},
    {Kind::day_reopen, "day_reopen", 3},
    {Kind::sync_round, "sync_round", 24},
    {Kind::qr_order, "qr_order", 12},
    {Kind::online_payment, "online_payment", 10},
    {Kind::backup, "backup", 2},
    {Kind::restore, "restore", 1},
    {Kind::cash_movement_edit, "cash_movement_edit", 5},
    {Kind::wrong_pin, "wrong_pin", 3},
    {Kind::repeat_request, "repeat_request", 4},
    {Kind::free_text_sale, "free_text_sale", 5},
    {Kind::tip_payout, "tip_payout", 2},
    {Kind::close_empty_check, "close_empty_check", 3},
    {Kind::twin_lines, "twin_lines", 4},
    {Kind::sync_answer_lost, "sync_answer_lost", 4},
    {Kind::sync_stale_menu, "sync_stale_menu", 3},
    {Kind::quick_item, "quick_item", 4},
};

// The evening starts in the Istanbul evening (21:00 there, 18:00 UTC) and its steps carry it past midnight.
constexpr auto kEveningStart = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours(18);

}  // namespace

std::string_view kind_name(Kind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

std::optional<Kind> kind_from_name(std::string_view name) {
  for (const auto& k : kKinds)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

const std::vector<std::pair<Kind, int>>& kind_weights() {
  // Built once, in the order of kKinds. generate_steps() uses a drawn index as a position in this
  // list, so the order matters as well as the numbers.
  static const std::vector<std::pair<Kind, int>> weights = [] {
    std::vector<std::pair<Kind, int>> out;
    for (const auto& k : kKinds) out.emplace_back(k.kind, k.weight);
    return out;
  }();
  return weights;
}

// The same seed, count and `without` give the same list. Adding a kind or changing a weight
// changes the evening that a seed stands for, while saved replay lists keep their own kinds and
// seeds.
std::vector<StepRecord> generate_steps(std::uint64_t seed, int count, const std::vector<Kind>& without) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 17);
  std::vector<int> weights;
  // A kind left out gets weight 0 instead of being removed, so that the drawn index still matches
  // its place in kind_weights().
  for (const auto& [kind, w] : kind_weights())
    weights.push_back(std::find(without.begin(), without.end(), kind) == without.end() ? w : 0);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::vector<StepRecord> steps;
  steps.reserve(static_cast<std::size_t>(count));
  // The braces fix the order of the two draws: first the kind, then the step's own seed. As plain
  // function arguments their order would be unspecified, and a seed could give different evenings
  // on different compilers.
  for (int i = 0; i < count; ++i) steps.push_back({kind_weights()[pick(rng)].first, rng()});
  return steps;
}

Evening::Evening(std::uint64_t seed, RunOptions options)
    : seed_(seed), options_(std::move(options)), rng_(seed) {
  // Reads options_, not the parameter, which has already been moved from.
  world_ = std::make_unique<World>(SysTime(kEveningStart), options_.parent, options_.files);
  // A third of the evenings' tenants spread discounts over VAT rates by net amounts.
  world_->cloud().set_vat_discount_method(seed % 3 == 0 ? "net" : "gross");
  after_restart();
  Rules::start(*this);
}

Evening::~Evening() = default;

// The hook belongs to one SQLite connection. If a new connection were left without it, attempt()
// would collect no changes and rule 8 would pass unchecked.
void Evening::after_restart() {
  auto guard = world_->db().lock();
  watch_.attach(guard->raw());
}

std::int64_t Evening::pick(std::int64_t lo, std::int64_t hi) {
  // Avoids a range the distribution does not accept, and uses up no draw: pick_of() on a list of
  // one asks for pick(0, 0) and gets 0.
  if (hi <= lo) return lo;
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
}

bool Evening::chance(double p) {
  // The draw lies in [0, 1), so p = 0 is never true and p = 1 always is.
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

Answer Evening::attempt(std::string_view command, Json args) {
  {
    // The lock is held only to arm and later to collect, not across the command itself.
    auto guard = world_->db().lock();
    watch_.arm();
  }
  // args is not moved here, because the report of a break below prints it.
  Answer a = world_->call(command, args);
  std::vector<RowChange> changes;
  {
    auto guard = world_->db().lock();
    changes = watch_.collect(guard->raw());
  }
  // The order number a refused sale or move had already taken stays used: a gap in the numbers, which the
  // till leaves on purpose, not a record written.
  std::erase_if(changes, [](const RowChange& c) { return c.table == "order_sequence"; });
  // A wrong approval PIN is counted towards the lockout: the one row a refused approval writes on purpose.
  std::erase_if(changes, [](const RowChange& c) {
    // Looks at the row as it stands now, or at its old content when it was deleted.
    return c.table == "meta" && c.after.value_or(c.before.value_or("")).find("staff_approval_fails") != std::string::npos;
  });
  // A refusal alone is no break: it is noted for the step's text, and only rows still left in
  // `changes` make it one. When the command succeeds, its changes are dropped.
  if (!a.ok) {
    step_refusals_.push_back(fmt::format("{}: {}", command, a.error));
    if (!changes.empty()) {
      std::string rows;
      // At most six rows are printed; the count in the found text covers all that remain.
      for (std::size_t i = 0; i < changes.size() && i < 6; ++i) {
        const auto& c = changes[i];
        rows += fmt::format("\n      {} #{}: {} -> {}", c.table, c.rowid, c.before.value_or("(yok)"),
                            c.after.value_or("(yok)"));
      }
      broke("8 (reddedilen adim bir sey yazmaz)", "degisiklik yok",
            fmt::format("{} satir degisti", changes.size()),
            fmt::format("{} {} -> {}{}", command, to_text(args), a.error, rows));
    }
  }
  return a;
}

Json Evening::read(std::string_view command, Json args) {
  return world_->must(command, std::move(args));
}

void Evening::log_in(const Staff& s) {
  read("pos_staff_login", Json{{"staffId", s.id}, {"pin", s.pin}});
  // Set only after the login command, so a login that throws leaves the recorded person unchanged.
  world_->set_logged_in(s.id);
}

void Evening::broke(std::string rule, std::string expected, std::string found, std::string detail) {
  // Matches anywhere in the rule text, so a short entry such as "8" also hides any other rule
  // whose text contains that digit.
  for (const auto& skip : options_.ignore)
    if (rule.find(skip) != std::string::npos) return;
  // The step is 0 until take_break() fills it in. Past 16 breaks the later ones are dropped, which
  // keeps the earliest.
  if (pending_.size() < 16) pending_.push_back(Break{0, std::move(rule), std::move(expected), std::move(found), std::move(detail)});
}

std::optional<Break> Evening::take_break(std::size_t index) {
  // Empties the list whatever is reported, so a break that is not wanted does not reappear under a
  // later step.
  std::vector<Break> found = std::move(pending_);
  pending_.clear();
  for (Break& b : found) {
    // Needs the step's text in texts_ already, which is why run() appends it before checking the
    // rules.
    const std::string all = b.rule + " " + texts_[index] + " " + b.detail + " " + b.expected + " " + b.found;
    bool wanted = true;
    // Every wanted text must occur, though each may sit in a different part of the break. With
    // none given, the first break is taken.
    for (const auto& w : options_.want) wanted = wanted && all.find(w) != std::string::npos;
    if (!wanted) continue;
    b.step = index;
    return std::move(b);
  }
  return std::nullopt;
}

std::optional<Break> Evening::run(const std::vector<StepRecord>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const StepRecord& step = steps[i];
    // Ties a step's choices to its own seed and the state it meets, not to how many draws earlier
    // steps made. The time to pass is the first draw, so moving it would change what every step
    // picks afterwards.
    rng_.seed(step.seed);
    // Every step takes its time: from a few seconds to a few minutes of the evening.
    world_->advance(std::chrono::seconds(pick(5, 150)));
    step_refusals_.clear();
    StepOutcome outcome;
    try {
      outcome = run_step(*this, step.kind);
    } catch (const SimulatorFault& f) {
      outcome.text = "SIMULATOR HATASI: " + f.what;
      // The text is added on a fault too, so texts_ has an entry at the index the returned break
      // names.
      texts_.push_back(fmt::format("{:<20} {}", kind_name(step.kind), outcome.text));
      // Returned directly, so `ignore` and `want` do not apply; main() tells this rule name apart
      // and does not shrink such a break.
      return Break{i, "simulator", "", "", f.what};
    }
    if (options_.stats != nullptr) {
      auto& count = (*options_.stats)[step.kind];
      // A refusal counts first, even when the text starts with "(yok)". Steps that end in a fault
      // have already returned and are not counted.
      if (outcome.refused) ++count.refused;
      else if (outcome.text.starts_with("(yok)")) ++count.idle;
      else ++count.ok;
    }
    std::string text = fmt::format("{:<20} {}", kind_name(step.kind), outcome.text);
    for (const auto& r : step_refusals_) text += " [ret: " + r + "]";
    texts_.push_back(text);
    if (options_.trace) std::fprintf(stderr, "%4zu %s %s\n", i + 1, format_z(now()).c_str(), text.c_str());
    const bool closing = step.kind == Kind::handover || step.kind == Kind::day_close ||
                         step.kind == Kind::day_reopen || step.kind == Kind::restore;
    try {
      // With expensive_every at 8 the full check comes after steps 8, 16 and so on. With 0 the
      // test before the modulo prevents a division by zero, and only closings and the last step
      // get it.
      check_rules(i, options_.expensive_every_step || closing ||
                         (options_.expensive_every > 0 && (i + 1) % static_cast<std::size_t>(options_.expensive_every) == 0) ||
                         i + 1 == steps.size());
    } catch (const SimulatorFault& f) {
      return Break{i, "simulator", "", "", f.what};
    }
    if (auto b = take_break(i)) return b;
  }
  return std::nullopt;
}

void Evening::check_rules(std::size_t, bool expensive) {
  Rules::check(*this, expensive);
}

}  // namespace morvika::evenings
