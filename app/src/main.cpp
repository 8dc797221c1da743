// The process entry: logging first, then the window shell with its single-instance guard, the dispatcher
// as its one command handler, the setup step and the close handling of the main window, the compiled-in
// context built on a thread of its own, and the event loop on the main thread until the tray's quit item
// ends the process.
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_config/context.hpp"
#include "cloud_server.hpp"
#include "config/pin_tag_key.hpp"
#include "dispatch/registry.hpp"
#include "logging/logging.hpp"
#include "pos/staff/pin_tag.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/single_instance.hpp"
#include "shell_services/program_file.hpp"
#include "util/file.hpp"

namespace {

using morvika::app::GeneratedContext;

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The compiled-in context is built on a thread with an 8 MiB stack rather than the platform's default; the
// main thread waits for it. A context that cannot be built ends the process from inside that thread.
GeneratedContext build_context() {
  std::optional<GeneratedContext> out;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* slot) -> void* {
          auto context = morvika::app::generated_context();
          if (!context) {
            std::fprintf(stderr, "%s\n", context.error().chain().c_str());
            std::fflush(stderr);
            std::_Exit(1);
          }
          static_cast<std::optional<GeneratedContext>*>(slot)->emplace(std::move(*context));
          return nullptr;
        },
        &out);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  return std::move(*out);
}

}  // namespace

int main(int argc, char** argv) {
  // Before the first file is made: the database, its backups and the logs are nobody else's to read.
  morvika::restrict_new_file_modes();
  auto log_guard = morvika::log::init_logging();

  // The shell's plugins, in the order they are registered:
  //   1. single instance — the GtkApplication below owns its name on the session bus; a second launch
  //      activates the running instance, which shows and focuses "main" (on_second_launch); a bus that does not
  //      answer within a few seconds leaves the program to start alone (shell/single_instance.hpp);
  //   2. dialogs (GTK), 3. opener (the desktop's default handler), 4. start at login (a desktop entry),
  //   5. updater (the signed self-update of the compiled-in configuration), 6. process (the shell's exit and
  //      re-exec) — all answered by the shell's plugin services.
  // The dispatcher is the one handler of the application's commands (route_call), the setup step runs when
  // the event loop starts, and a close request of "main" hides it (GtkShell).
  GeneratedContext context = build_context();

  // A cloud address named for trying the program is checked before anything starts: a wrong one stops here.
  auto cloud_server = morvika::app::runtime_cloud_server();
  if (!cloud_server) {
    std::fprintf(stderr, "%s\n", cloud_server.error().chain().c_str());
    return 1;
  }

  // Before GTK starts, which asks the session bus itself as it does (its accessibility bridge): a bus that does
  // not answer in time is given up on here, and the program starts alone.
  auto bus = morvika::app::shell::SessionBus::reach();
  // The PINs' tags are keyed outside the database. Without a key this run keys them itself: its tags go
  // unused after it, and those members are verified one by one until they type their PINs again.
  if (auto key = morvika::config::pin_tag_key_load()) morvika::pos::pin_tag_key_install(*key);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Uygulama başlatılamadı: ekran açılamadı (DISPLAY ayarlı değil ya da ekrana erişilemiyor)\n");
    return 1;
  }
  g_set_application_name(context.config.product_name.c_str());

  // Before anything can replace it: an update renames the new program over this path, and a restart starts
  // what is there then.
  const std::filesystem::path program = morvika::app::running_program_path();

  // Lives until the process ends: the process ends from inside the event loop, without a shut-down step.
  auto* state = new morvika::app::AppContext();
  auto shell = std::make_shared<morvika::app::shell::GtkShell>(
      std::move(context), *state, morvika::app::build_command_table(), program, cloud_server->value_or(""));
  std::vector<char*> original_argv(argv, argv + argc);
  original_argv.push_back(nullptr);
  int status = shell->run(argc, argv, bus);

  // Background tasks end with the process: nothing waits for them. The log is written out first.
  log_guard = morvika::log::LogGuard();
  std::fflush(nullptr);
  if (shell->restart_requested()) {
    // The new image takes over this process; the session-bus name of the single instance goes with the old
    // image's connection, so the new start does not mistake itself for a second launch. After an update
    // /proc/self/exe names the replaced file, so the path from start-up is started instead.
    const std::string image = morvika::app::restart_program(program).string();
    // The new start asks the session bus afresh.
    bus.restore_environment();
    ::execv(image.c_str(), original_argv.data());
    std::fprintf(stderr, "Uygulama yeniden başlatılamadı: %s\n", std::strerror(errno));
    status = 1;
  }
  std::_Exit(status);
}
