/*
 * Drives the agent's test print and its printer probe, with a local TCP listener, a closed port or
 * a dry-run type in place of hardware. Tests load a configuration with configure() and call
 * test_print() or probe(), which flatten the result into one string. They then read the side
 * effects left on the fixture's shared agent, mainly its printer cache and its status. The last
 * test runs the poll loop on a thread of its own while the agent is restarted.
 */
#include "agent/printer_checks.hpp"

#include <gtest/gtest.h>

#include "agent/poll_loop.hpp"
#include "core/agent/agent_fixture.hpp"
#include "fakes/tcp_printer.hpp"
#include "printer/render.hpp"

namespace morvika::agent {
namespace {

using testing::TcpPrinterListener;
using namespace std::chrono_literals;

// Both aggregates are filled by position: target, label, default flag, then type, address, port,
// vid and pid. A field moved in either struct would shift these values.
config::PrinterEntry entry(std::string target, std::string type, std::uint16_t port = 9100, bool is_default = false) {
  return {
      std::move(target), std::nullopt, is_default, {std::move(type), "127.0.0.1", port, std::nullopt, std::nullopt}};
}

class PrinterChecks : public testing::AgentFixture {
 protected:
  void configure(std::vector<config::PrinterEntry> printers, bool dry_run = false) {
    config::Config c = config_for();
    c.printers = std::move(printers);
    c.dry_run = dry_run;
    agent_set_config(*agent, c);
  }
  // Success becomes "ok" and failure the whole error chain, so a single comparison checks both the
  // outcome and the text.
  std::string test_print(std::string_view target) {
    auto s = agent_test_print(*agent, target);
    return s ? "ok" : s.error().chain();
  }
  std::string probe(std::string_view target) {
    auto r = agent_probe_printer(*agent, target);
    return fmt::format("{} {}", r.ok, r.detail);
  }
};

TEST_F(PrinterChecks, TheTestReceipt) {
  // The time is passed in as text, so the receipt does not depend on the clock.
  printer::Payload p = test_print_payload("07.03.2025 14:05");
  std::string text = printer::render_text(p, 48);
  for (const char* line : {"DURNAVI", "Yazici Test", "TEST FISI", "07.03.2025 14:05", "TEST URUN",
                           "Musteri Notu:", "Bu bir test fisidir.", "Ara Toplam", "TOPLAM"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // at() throws on an empty item list, so a receipt without items fails here instead of reading
  // past the end.
  EXPECT_EQ(p.items.at(0).unit_price, 0.0);
  EXPECT_EQ(p.totals->subtotal, 0.0);
  EXPECT_FALSE(p.totals->service_charge || p.totals->discount || p.meta.order_no);
}

TEST_F(PrinterChecks, DryRunsOnlyLogTheText) {
  testing::ScopedLogCapture log;
  // In the first case the flag overrides a network entry whose port is closed, so "ok" means no
  // connection was needed. In the second the flag is off and the type alone, in capitals, asks for
  // a dry run.
  struct Case {
    std::vector<config::PrinterEntry> printers;
    bool dry_run;
  } cases[] = {
      {{entry("kitchen", "network", testing::closed_port())}, true},
      {{entry("kitchen", "DRY_RUN")}, false},
  };
  for (const auto& c : cases) {
    configure(c.printers, c.dry_run);
    // An old error is planted first; its absence below proves that the test print cleared it.
    agent->update_status([](AgentStatus& s) { s.last_printer_error = "eski hata"; });
    EXPECT_EQ(test_print("kitchen"), "ok");
    EXPECT_FALSE(agent->printer_cache().holds("kitchen"));
    AgentStatus status = agent_status_get(*agent);
    EXPECT_EQ(status.printer_ready, true);
    EXPECT_FALSE(status.last_printer_error.has_value());
  }
  std::vector<std::string> dry;
  // The capture spans both cases, so one message is expected from each, two in all.
  for (const auto& m : log.messages(log::Level::info))
    if (m.starts_with("DRY-RUN test-fisi:\n")) dry.push_back(m);
  ASSERT_EQ(dry.size(), 2u);
  for (const char* line : {"TEST FISI", "TEST URUN", "Bu bir test fisidir."})
    EXPECT_NE(dry[0].find(line), std::string::npos) << line;
  // The test print is no job: no event, no ring entry, no counter.
  EXPECT_TRUE(agent->recent_jobs().entries().empty());
  EXPECT_EQ(agent->counters().get(), AgentStats{});
}

// Unlike "dry_run", these two types do not take the log-only route of the test above: a transport
// is built and stays in the cache.
TEST_F(PrinterChecks, OtherDryRunSpellingsGoThroughTheCache) {
  configure({entry("bar", "dryrun"), entry("kasa", "console")});
  for (const char* target : {"bar", "kasa"}) {
    EXPECT_EQ(test_print(target), "ok");
    EXPECT_TRUE(agent->printer_cache().holds(target)) << target;
  }
}

TEST_F(PrinterChecks, AnUnknownNamePrintsOnTheDefaultEntryAndIsCachedUnderThatName) {
  TcpPrinterListener printer;
  // "teras" matches neither entry. The default flag sits on the second one, so picking the first
  // entry as fallback would hit the closed port and fail.
  configure({entry("bar", "network", testing::closed_port()), entry("kitchen", "network", printer.port(), true)});
  EXPECT_EQ(test_print("teras"), "ok");
  auto written = printer.connections(1);
  ASSERT_EQ(written.size(), 1u);
  std::string bytes(written[0].begin(), written[0].end());
  EXPECT_NE(bytes.find("TEST URUN"), std::string::npos);
  EXPECT_TRUE(agent->printer_cache().holds("teras"));
  EXPECT_FALSE(agent->printer_cache().holds("kitchen"));
  EXPECT_EQ(agent_status_get(*agent).printer_ready, true);
}

// A test print is a print like any other: its failure says the printer is not ready, and why. A probe
// only asks, and leaves the status alone.
TEST_F(PrinterChecks, AFailedTestPrintKeepsTheTransportAFailedProbeDropsIt) {
  configure({entry("kitchen", "network", testing::closed_port())});
  // Readiness starts as true, so the false read below must come from the failed print.
  agent->update_status([](AgentStatus& s) { s.printer_ready = true; });
  std::string failed = test_print("kitchen");
  EXPECT_TRUE(failed.starts_with("yazici baglanamadi: 127.0.0.1:")) << failed;
  // The transport outlives the failed test print, which gives the probe below something to drop.
  EXPECT_TRUE(agent->printer_cache().holds("kitchen"));
  AgentStatus status = agent_status_get(*agent);
  EXPECT_EQ(status.printer_ready, false);
  EXPECT_EQ(status.last_printer_error, failed);

  // Set back to true, so that finding it unchanged after the failed probe shows the probe did not
  // write to it.
  agent->update_status([](AgentStatus& s) { s.printer_ready = true; });
  std::string probed = probe("kitchen");
  EXPECT_TRUE(probed.starts_with("false yazici baglanamadi: 127.0.0.1:")) << probed;
  EXPECT_FALSE(agent->printer_cache().holds("kitchen"));
  EXPECT_EQ(agent_status_get(*agent).printer_ready, true);
}

TEST_F(PrinterChecks, ProbeAnswers) {
  TcpPrinterListener silent(TcpPrinterListener::Mode::drain);
  configure({entry("kitchen", "dry_run"), entry("bar", "network", silent.port()), entry("usb", "usb")});
  EXPECT_EQ(probe("kitchen"), "true dry_run backend hazir");
  // Connected, asked for its status and never answered: reachable all the same.
  EXPECT_EQ(probe("bar"), "true network backend hazir");
  // The entry has no vid, so the answer is a configuration error.
  EXPECT_EQ(probe("usb"), "false USB yazici icin gecerli VID sart (orn. 0x04b8)");
  EXPECT_FALSE(agent->printer_cache().holds("usb"));

  configure({});
  EXPECT_EQ(probe("bar"), "false bar hedefi icin yazici tanimlanmadi");
  EXPECT_EQ(test_print("bar"), "bar hedefi icin yazici tanimlanmadi");

  agent_clear_config(*agent);
  // Taken before the call, to show that the result is stamped with a time even when no
  // configuration is loaded.
  auto before = now();
  PrinterProbeResult r = agent_probe_printer(*agent, "bar");
  EXPECT_EQ(fmt::format("{} {}", r.ok, r.detail), "false config yok");
  EXPECT_GE(r.checked_at, before);
  EXPECT_EQ(test_print("bar"), "config yuklu degil");
}

TEST_F(PrinterChecks, RestartEmptiesTheCacheAndLeavesARefusedLoopParked) {
  configure({entry("bar", "dryrun")});
  // Puts a transport in the cache, so there is something for the restart to empty.
  ASSERT_EQ(test_print("bar"), "ok");
  print.answer_jobs_with(401);
  // The jthread requests a stop and joins when the test is left, also when an ASSERT returns
  // early.
  std::jthread poll([c = ctx](std::stop_token stop) { poll_loop(c, stop); });
  auto wait_until = [&](const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    // Asks once more after the deadline, so a condition met at the last moment still counts.
    return done();
  };
  ASSERT_TRUE(wait_until([&] { return agent->control().waits_started() >= 1; }));
  std::uint64_t generation = agent->restart_generation();

  agent_restart(*agent);
  // A second wait shows that the restart woke the loop and that it parked again. The single fetch
  // checked below shows that it did so without asking the server for jobs again.
  ASSERT_TRUE(wait_until([&] { return agent->control().waits_started() >= 2; }));
  EXPECT_FALSE(agent->printer_cache().holds("bar"));
  EXPECT_EQ(agent->restart_generation(), generation);
  EXPECT_EQ(print.fetches(), 1u);
  EXPECT_TRUE(agent_config_get(*agent).has_value());
}

}  // namespace
}  // namespace morvika::agent
