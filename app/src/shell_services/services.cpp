/*
 * Maps the opener and updater command names to small adapters and runs the chosen one on the
 * blocking pool. Each adapter reads its arguments, calls the opener or the updater, and turns the
 * result into a JSON value or the error's whole chain as text. route_shell_service is the way in:
 * it looks the name up first and takes over the arguments and the answer slot only on a match.
 */
#include "shell_services/services.hpp"

#include <functional>
#include <map>

#include "shell_services/opener.hpp"
#include "shell_services/updater.hpp"

namespace morvika::app {
namespace {

using Service = std::function<CommandAnswer(AppContext&, const CallArgs&, std::string_view)>;

// Success carries no data, so the page receives null.
CommandAnswer answer_of(const Status& s) {
  if (!s) return std::unexpected(s.error().chain());
  return OJson(nullptr);
}

CommandAnswer open_path(AppContext& ctx, const CallArgs& args, std::string_view cmd) {
  auto path = read_required_argument<std::string>(args, cmd, "path");
  if (!path) return std::unexpected(path.error().chain());
  return answer_of(opener_open_path(ctx, *path));
}

CommandAnswer open_url(AppContext& ctx, const CallArgs& args, std::string_view cmd) {
  auto url = read_required_argument<std::string>(args, cmd, "url");
  if (!url) return std::unexpected(url.error().chain());
  return answer_of(opener_open_url(ctx, *url));
}

// The updater is null when its compiled-in settings could not be read, so each update command asks
// here before using it.
Result<std::shared_ptr<Updater>> updater_of(const AppContext& ctx) {
  if (!ctx.updater) return fail("güncelleme servisi bu kurulumda yok");
  return ctx.updater;
}

CommandAnswer update_check(AppContext& ctx, const CallArgs&, std::string_view) {
  auto updater = updater_of(ctx);
  if (!updater) return std::unexpected(updater.error().chain());
  auto found = (*updater)->check();
  if (!found) return std::unexpected(found.error().chain());
  // No update is a successful answer too, and reaches the page as null.
  return found->value_or(OJson(nullptr));
}

CommandAnswer update_download(AppContext& ctx, const CallArgs&, std::string_view) {
  auto updater = updater_of(ctx);
  if (!updater) return std::unexpected(updater.error().chain());
  return answer_of((*updater)->download());
}

CommandAnswer update_install(AppContext& ctx, const CallArgs&, std::string_view) {
  auto updater = updater_of(ctx);
  if (!updater) return std::unexpected(updater.error().chain());
  return answer_of((*updater)->install());
}

CommandAnswer update_download_and_install(AppContext& ctx, const CallArgs&, std::string_view) {
  auto updater = updater_of(ctx);
  if (!updater) return std::unexpected(updater.error().chain());
  // A failed download is answered at once, and install() is not tried.
  if (auto downloaded = (*updater)->download(); !downloaded) return answer_of(downloaded);
  return answer_of((*updater)->install());
}

const std::map<std::string_view, Service>& services() {
  static const std::map<std::string_view, Service> table = {
      {kOpenPathCommand, open_path},
      {kOpenUrlCommand, open_url},
      {"plugin:updater|check", update_check},
      {"plugin:updater|download", update_download},
      {"plugin:updater|install", update_install},
      {"plugin:updater|download_and_install", update_download_and_install},
  };
  return table;
}

}  // namespace

bool route_shell_service(AppContext& ctx, std::string_view cmd, CallArgs& args, AnswerSlot& answer) {
  auto it = services().find(cmd);
  if (it == services().end()) return false;
  // The task may run after this call has returned, so the name is copied out of its view and the
  // arguments and slot move in. ctx is held by reference and must outlive the posted task.
  ctx.blocking.post([&ctx, service = it->second, cmd = std::string(cmd), args = std::move(args),
                     answer = std::move(answer)]() mutable { answer.complete(service(ctx, args, cmd)); });
  return true;
}

}  // namespace morvika::app
