// The setup step: the program's own start-up work once the shell is built. The window shell and the test
// bridge both run it, so both start the same way:
//
//   AppContext ctx;
//   SetupSteps steps;
//   steps.build_tray = [&](AppContext& c) { return tray.build(c); };  // the window only
//   if (auto s = run_setup(ctx, emitter, std::move(steps)); !s) { report s.error(); stop; }
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app_context.hpp"
#include "db/shared_db.hpp"
#include "event_emitter.hpp"
#include "pos/backup/restore.hpp"
#include "util/result.hpp"

namespace morvika::app {

// A task that runs until the process ends (or, in tests, until its thread is asked to stop): `start`
// launches its thread and hands it over; the context keeps it. Loops wait on the thread's stop token between
// passes so that they end at once when asked.
struct LongRunningTask {
  std::string name;
  std::function<std::jthread(AppContext&)> start;
};

// The long-running tasks of the application, in the order the setup step starts them: the print agent, the
// counter-order loop, the hourly backup loop, then (sharing one wake signal created with the list) the sync
// loop and the event-stream listener. Only those whose modules exist are in the list.
std::vector<LongRunningTask> long_running_tasks();

struct SetupSteps {
  // Opens the store: its pragmas, schema, migrations and start-up fixes.
  std::function<Result<db::SharedDb>(const std::filesystem::path&)> open_store;
  // Builds the tray icon and its menu; none where there is no tray (the test bridge).
  std::function<Status(AppContext&)> build_tray;
  std::vector<LongRunningTask> tasks;
  // Sees each step of a restore put in place at start (tests stop the program there); none in the program.
  pos::RestoreStepHook restore_step;
};

// The steps of the program itself: the real store, no tray, the application's task list.
SetupSteps default_setup_steps();

// Creates the agent handle around the interface event sink, registers it and an empty device-login state,
// makes the application's files private to the user, applies a pending restore, opens the store ("pos db acilamadi" and
// its causes when that fails: start-up stops), tells a restore that did not happen on the notice, hands the shared
// connection to the agent and registers it, removes what interrupted backups left, builds the tray (its failure stops
// start-up before any task starts) and starts the long-running tasks in order.
Status run_setup(AppContext& ctx, std::shared_ptr<EventEmitter> emitter, SetupSteps steps);

}  // namespace morvika::app
