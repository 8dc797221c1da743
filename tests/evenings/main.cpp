// morvika-evenings: random evenings at the till, every step held to the rules any correct till satisfies.
//
//   morvika-evenings --seed N --evenings K [--steps S]   evenings N, N+1, …, N+K-1 of S steps each (300)
//   morvika-evenings --seed N --replay FILE               the steps of FILE (`kind seed` lines, as a break
//                                                          prints them), then the rules, once
//   options: --no-shrink, --shrink-all (every break, not only the run's first), --shrink-seconds T (120),
//   --first-break (no evening after the first that breaks), --stats (after the evenings, a line `kind NAME ok N refused M idle I` for every kind of step: taken by the
//   till, refused by it, or with nothing to act on),
//   --expensive-every E (8: the open day's Z sums and the fiscal files every E steps and at every close; 1: after
//   every step), --trace (each step on stderr),
//   --home DIR (where the evenings' homes are made; /dev/shm when it can be written, else the temp dir),
//   --ignore TEXT (breaks of a rule whose text holds TEXT are not reported; repeatable), --want TEXT (only
//   breaks whose rule, step and detail hold TEXT are reported; repeatable), --without KIND (no step of
//   that kind in the generated evenings; repeatable)
//
// The last line is always "evenings K steps S breaks B"; the exit status is 1 when any evening broke a rule
// (or the simulator itself failed), 2 on a wrong command line.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "evenings/evening.hpp"
#include "evenings/shrink.hpp"
#include "evenings/world.hpp"
#include "pos/staff/pin_hash.hpp"

namespace {

using namespace morvika::evenings;

struct Options {
  std::uint64_t seed = 1;
  int evenings = 1;
  int steps = 300;
  std::string replay;
  std::vector<Kind> without;
  bool shrink = true;
  bool shrink_all = false;
  bool stats = false;
  bool first_break = false;
  int shrink_seconds = 120;
  RunOptions run;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: morvika-evenings --seed N --evenings K [--steps S] [--replay FILE] [--no-shrink] [--shrink-all] "
               "[--shrink-seconds T] [--expensive-every E] [--first-break] [--stats] [--trace] [--home DIR]\n",
               why);
  std::exit(2);
}

long long number(const char* text, const char* what) {
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 0);
  if (end == text || *end != '\0' || v < 0) usage(what);
  return v;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) {
      if (i + 1 >= argc) usage(what);
      return argv[++i];
    };
    if (a == "--seed") {
      o.seed = static_cast<std::uint64_t>(number(value("--seed N"), "--seed N"));
    } else if (a == "--evenings") {
      o.evenings = static_cast<int>(number(value("--evenings K"), "--evenings K"));
    } else if (a == "--steps") {
      o.steps = static_cast<int>(number(value("--steps S"), "--steps S"));
    } else if (a == "--replay") {
      o.replay = value("--replay FILE");
    } else if (a == "--no-shrink") {
      o.shrink = false;
    } else if (a == "--shrink-all") {
      o.shrink_all = true;
    } else if (a == "--shrink-seconds") {
      o.shrink_seconds = static_cast<int>(number(value("--shrink-seconds T"), "--shrink-seconds T"));
    } else if (a == "--expensive-every") {
      o.run.expensive_every = static_cast<int>(number(value("--expensive-every E"), "--expensive-every E"));
      o.run.expensive_every_step = o.run.expensive_every == 1;
    } else if (a == "--without") {
      auto kind = kind_from_name(value("--without KIND"));
      if (!kind) usage("--without: bilinmeyen adim");
      o.without.push_back(*kind);
    } else if (a == "--want") {
      o.run.want.push_back(value("--want TEXT"));
    } else if (a == "--ignore") {
      o.run.ignore.push_back(value("--ignore TEXT"));
    } else if (a == "--first-break") {
      o.first_break = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--trace") {
      o.run.trace = true;
    } else if (a == "--home") {
      o.run.parent = value("--home DIR");
    } else {
      usage(("bilinmeyen secenek: " + a).c_str());
    }
  }
  // The homes on a memory file system when there is one: the store syncs every commit to its disk.
  const std::string mine = fmt::format("morvika-evenings-{}", ::getpid());
  o.run.files = std::filesystem::temp_directory_path() / mine;
  if (o.run.parent.empty()) {
    std::filesystem::path shm = "/dev/shm";
    o.run.parent = (::access(shm.c_str(), W_OK) == 0 ? shm : std::filesystem::temp_directory_path()) / mine;
  }
  return o;
}

void print_break(std::uint64_t seed, const Break& b, const std::vector<std::string>& texts) {
  std::printf("BREAK seed %llu step %zu rule %s\n", static_cast<unsigned long long>(seed), b.step + 1, b.rule.c_str());
  if (b.step < texts.size()) std::printf("  step:     %s\n", texts[b.step].c_str());
  std::printf("  expected: %s\n  found:    %s\n", b.expected.c_str(), b.found.c_str());
  if (!b.detail.empty()) std::printf("  detail:   %s\n", b.detail.c_str());
}

void print_list(const std::vector<StepRecord>& steps, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::printf("  %3zu. %-22s %#18llx  %s\n", i + 1, std::string(kind_name(steps[i].kind)).c_str(),
                static_cast<unsigned long long>(steps[i].seed), i < texts.size() ? texts[i].c_str() : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  // The machine's clock reads UTC; the tenant is in Istanbul (the cloud says so at the first sync).
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  ::umask(077);
  install_quiet_log();
  // The staff's PINs hashed cheaply, as the suites do: an evening checks a manager's PIN at most steps, and
  // what is under test is the money, not the cost of Argon2.
  morvika::pos::set_pin_hash_params_for_testing(morvika::pos::Argon2Params{64, 1, 1});
  std::filesystem::create_directories(o.run.parent);
  std::filesystem::create_directories(o.run.files);

  std::map<Kind, RunOptions::KindCount> stats;
  if (o.stats) o.run.stats = &stats;
  const auto started = std::chrono::steady_clock::now();
  long long steps_run = 0;
  int breaks = 0;
  const int evenings = o.replay.empty() ? o.evenings : 1;
  int ran = 0;
  for (int i = 0; i < evenings && !(o.first_break && breaks > 0); ++i) {
    ++ran;
    const std::uint64_t seed = o.seed + static_cast<std::uint64_t>(i);
    std::vector<StepRecord> steps;
    try {
      if (!o.replay.empty()) {
        std::ifstream in(o.replay);
        if (!in) usage(("okunamadi: " + o.replay).c_str());
        std::stringstream text;
        text << in.rdbuf();
        steps = parse_replay(text.str());
      } else {
        steps = generate_steps(seed, o.steps, o.without);
      }
      std::optional<Break> found;
      std::vector<std::string> texts;
      {
        Evening e(seed, o.run);
        found = e.run(steps);
        texts = e.texts();
        steps_run += static_cast<long long>(e.steps_run());
      }
      if (!found) continue;
      ++breaks;
      print_break(seed, *found, texts);
      if (found->rule == "simulator" || !o.shrink) {
        std::printf("  steps up to the break:\n");
        std::vector<StepRecord> upto(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(found->step + 1));
        if (found->rule != "simulator") print_list(upto, texts);
        std::fflush(stdout);
        continue;
      }
      Shrunk s = shrink(seed, steps, *found, o.run, std::chrono::seconds(o.shrink_seconds));
      // One shortest list per run unless asked for each: a run of many evenings stays within its time.
      if (!o.shrink_all) o.shrink = false;
      std::printf("  shortest list (%zu of %zu steps, %d replays%s), breaking rule %s:\n", s.steps.size(),
                  found->step + 1, s.replays, s.finished ? "" : ", time ran out", s.found.rule.c_str());
      print_list(s.steps, s.texts);
      std::printf("  expected: %s\n  found:    %s\n", s.found.expected.c_str(), s.found.found.c_str());
      if (!s.found.detail.empty()) std::printf("  detail:   %s\n", s.found.detail.c_str());
      std::printf("  replay (--seed %llu --replay FILE):\n", static_cast<unsigned long long>(seed));
      std::istringstream lines(replay_text(s.steps));
      for (std::string line; std::getline(lines, line);) std::printf("    %s\n", line.c_str());
    } catch (const SimulatorFault& f) {
      ++breaks;
      std::printf("SIMULATOR FAULT seed %llu: %s\n", static_cast<unsigned long long>(seed), f.what.c_str());
    }
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(o.run.parent, ec);
  std::filesystem::remove_all(o.run.files, ec);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "%.1f s, %.1f steps/s\n", seconds, seconds > 0 ? static_cast<double>(steps_run) / seconds : 0.0);
  if (o.stats) {
    for (const auto& [kind, weight] : kind_weights()) {
      const RunOptions::KindCount c = stats.contains(kind) ? stats.at(kind) : RunOptions::KindCount{};
      std::printf("kind %s ok %lld refused %lld idle %lld\n", std::string(kind_name(kind)).c_str(), c.ok, c.refused,
                  c.idle);
    }
  }
  std::printf("evenings %d steps %lld breaks %d\n", ran, steps_run, breaks);
  return breaks > 0 ? 1 : 0;
}
