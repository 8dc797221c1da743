/*
 * Compares the JSON written for the agent's status, and for its state alone, with exact text, so
 * key order, spacing and nulls count as much as the values. Times are built from RFC 3339 text by
 * a small helper and must come out again in UTC.
 */
#include "agent/status.hpp"

#include <gtest/gtest.h>

#include "util/timestamp.hpp"

namespace morvika::agent {
namespace {

// value() throws on text that does not parse, so a mistyped time fails the test.
SysTime at(std::string_view text) {
  return parse_rfc3339(text).value();
}

TEST(AgentStatus, WrittenCompactInItsDeclaredOrder) {
  // Given with an offset of three hours: 14:05 at +03:00 is written as 11:05 with a Z, and the
  // fraction .250 is kept.
  const SysTime t = at("2025-03-07T14:05:00.250+03:00");
  struct Case {
    AgentStatus status;
    const char* json;
  } cases[] = {
      {AgentStatus{StatePaused{t}, true, std::nullopt, std::nullopt, false, std::nullopt, true},
       R"({"state":{"state":"paused","since":"2025-03-07T11:05:00.250Z"},"api_connected":true,)"
       R"("last_poll_at":null,"last_poll_error":null,"printer_ready":false,"last_printer_error":null,)"
       R"("has_config":true})"},
      // Before any print was tried the printer's readiness is not known: null, in its place.
      {AgentStatus{}, R"({"state":{"state":"stopped"},"api_connected":false,"last_poll_at":null,)"
                      R"("last_poll_error":null,"printer_ready":null,"last_printer_error":null,"has_config":false})"},
      {AgentStatus{StateRunning{at("2025-03-07T11:05:00Z")}, false, at("2025-03-07T11:06:01.000000123Z"), "zaman aşımı",
                   true, "kağıt \"bitti\"", true},
       R"({"state":{"state":"running","since":"2025-03-07T11:05:00Z"},"api_connected":false,)"
       R"("last_poll_at":"2025-03-07T11:06:01.000000123Z","last_poll_error":"zaman aşımı","printer_ready":true,)"
       R"("last_printer_error":"kağıt \"bitti\"","has_config":true})"},
  };
  // Fractions are written as long as needed: none for a whole second, nine digits for 123
  // nanoseconds. Turkish letters stay as they are, while quotation marks are escaped.
  for (const auto& c : cases) EXPECT_EQ(write_agent_status(c.status), c.json);
}

TEST(AgentStatus, EveryStateVariant) {
  const SysTime t = at("2025-03-07T11:05:00.250Z");
  // Stopped and starting carry no time, so the "since" key is left out rather than written as
  // null.
  EXPECT_EQ(to_text(agent_state_json(StateStopped{})), R"({"state":"stopped"})");
  EXPECT_EQ(to_text(agent_state_json(StateStarting{})), R"({"state":"starting"})");
  EXPECT_EQ(to_text(agent_state_json(StateRunning{t})), R"({"state":"running","since":"2025-03-07T11:05:00.250Z"})");
  EXPECT_EQ(to_text(agent_state_json(StatePaused{t})), R"({"state":"paused","since":"2025-03-07T11:05:00.250Z"})");
  EXPECT_EQ(to_text(agent_state_json(StateError{"Config hatasi: bozuk", t})),
            R"({"state":"error","message":"Config hatasi: bozuk","since":"2025-03-07T11:05:00.250Z"})");
}

}  // namespace
}  // namespace morvika::agent
