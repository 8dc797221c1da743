// What the settings page and the tray ask of the agent's printers outside the cloud's jobs: a test receipt,
// a probe of one configured printer, and the restart that makes every next print build its printer afresh.
// The test print (outside dry run) and the probe go through the agent's printer cache, so a transport built
// by one of them serves the job printing too, and they wait their turn behind a print in progress.
#pragma once

#include <string>
#include <string_view>

#include "agent/agent_handle.hpp"
#include "printer/payload.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"

namespace morvika::agent {

// The test receipt: kind "test", "DURNAVI" / "Yazici Test", the local date and time `datetime`
// ("%d.%m.%Y %H:%M"), one "TEST URUN" at 0, the note "Bu bir test fisidir." and zero totals in TL.
printer::Payload test_print_payload(std::string datetime);

// Prints the test receipt for `target` on the entry printer_entry_find picks. "config yuklu degil" without a
// configuration; "{target} hedefi icin yazici tanimlanmadi" without printer entries. A dry run (the
// configuration's, or an entry of type "dry_run" in any letter case) only logs "DRY-RUN test-fisi:" and the
// text. Otherwise the transport is cached under `target` as given and kept after a failed write. The
// outcome goes into the status as any print's does (agent_note_print). No print-log row, no counter; a
// paused agent prints it too.
Status agent_test_print(AgentHandle& agent, std::string_view target);

// Records what became of a print tried on this device (a kitchen ticket, a bill, a receipt, a report, a
// test receipt): the printer is ready and the last printer error gone, or it is not and the error (with its
// causes) is the last one. The interface hears of it when the status changed.
void agent_note_print(AgentHandle& agent, const Status& sent);

struct PrinterProbeResult {
  bool ok = false;
  std::string detail;
  SysTime checked_at;
};

// Whether the printer of `target` answers: "{kind} backend hazir", or why not ("config yok", no entries,
// the transport's build or probe error). A failed probe drops the cached transport. Never changes the
// agent status.
PrinterProbeResult agent_probe_printer(AgentHandle& agent, std::string_view target);

// Empties the printer cache (after a print in progress) and wakes whoever waits on the restart signal,
// without a new restart generation: a loop parked after a refused token looks again and waits on. The
// configuration, the paused flag and the status stay.
void agent_restart(AgentHandle& agent);

}  // namespace morvika::agent
