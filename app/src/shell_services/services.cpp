#include "shell_services/services.hpp"

#include <functional>
#include <map>

#include "logging/log.hpp"
#include "shell_services/opener.hpp"
#include "shell_services/updater.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::shell_services";

using Service = std::function<CommandAnswer(AppContext&, const Acl&, const CallArgs&, std::string_view)>;

CommandAnswer answer_of(const Status& s) {
  if (!s) return std::unexpected(s.error().chain());
  return OJson(nullptr);
}

CommandAnswer open_path(AppContext& ctx, const Acl& acl, const CallArgs& args, std::string_view cmd) {
  auto path = read_required_argument<std::string>(args, cmd, "path");
  if (!path) return std::unexpected(path.error().chain());
  return answer_of(opener_open_path(ctx, acl, *path));
}

CommandAnswer open_url(AppContext& ctx, const Acl& acl, const CallArgs& args, std::string_view cmd) {
  auto url = read_required_argument<std::string>(args, cmd, "url");
  if (!url) return std::unexpected(url.error().chain());
  return answer_of(opener_open_url(ctx, acl, *url));
}

Result<std::shared_ptr<Updater>> updater_of(const AppContext& ctx) {
  if (!ctx.updater) return fail("güncelleme servisi bu kurulumda yok");
  return ctx.updater;
}

DownloadProgress progress_events(AppContext& ctx) {
  return [events = ctx.events](const OJson& payload) {
    if (!events) return;
    if (auto sent = events->emit(kUpdaterProgressEvent, to_text(payload)); !sent)
      log::debug(kLogTarget, "guncelleme ilerlemesi iletilemedi: {}", sent.error().chain());
  };
}

CommandAnswer update_check(AppContext& ctx, const Acl&, const CallArgs&, std::string_view) {
  auto updater = updater_of(ctx);
  if (!updater) return std::unexpected(updater.error().chain());
  auto found = (*updater)->check();
  if (!found) return std::unexpected(found.error().chain());
  return *found ? update_info_json(**found) : OJson(nullptr);
}

template <Status (Updater::*Step)(const DownloadProgress&)>
CommandAnswer update_download(AppContext& ctx, const Acl&, const CallArgs&, std::string_view) {
  auto updater = updater_of(ctx);
  if (!updater) return std::unexpected(updater.error().chain());
  return answer_of(((**updater).*Step)(progress_events(ctx)));
}

CommandAnswer update_install(AppContext& ctx, const Acl&, const CallArgs&, std::string_view) {
  auto updater = updater_of(ctx);
  if (!updater) return std::unexpected(updater.error().chain());
  return answer_of((*updater)->install());
}

const std::map<std::string_view, Service>& services() {
  static const std::map<std::string_view, Service> table = {
      {kOpenPathCommand, open_path},
      {kOpenUrlCommand, open_url},
      {"plugin:updater|check", update_check},
      {"plugin:updater|download", update_download<&Updater::download>},
      {"plugin:updater|install", update_install},
      {"plugin:updater|download_and_install", update_download<&Updater::download_and_install>},
  };
  return table;
}

}  // namespace

bool route_shell_service(AppContext& ctx, const Acl& acl, std::string_view cmd, CallArgs& args, AnswerSlot& answer) {
  auto it = services().find(cmd);
  if (it == services().end()) return false;
  ctx.blocking.post([&ctx, acl, service = it->second, cmd = std::string(cmd), args = std::move(args),
                     answer = std::move(answer)]() mutable { answer.complete(service(ctx, acl, args, cmd)); });
  return true;
}

}  // namespace morvika::app
