/*
 * Decides what the test host may talk to when it starts. The home's configuration is accepted only
 * if its cloud address and printers stay on this machine, and the updater is built from
 * environment variables under the same loopback rule. Both paths cut the host out of an address
 * and pass it to one loopback check, so a change to that check affects the cloud, the printers and
 * the updater together.
 */
#include <arpa/inet.h>

#include <cstdlib>

#include "bridge/host.hpp"
#include "config/config.hpp"
#include "shell_services/program_file.hpp"
#include "shell_services/updater.hpp"
#include "util/input_check.hpp"

namespace morvika::bridge {
namespace {

// The host part of "scheme://host:port/path".
std::string_view address_host(std::string_view address) {
  if (auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find('/'));
  // An IPv6 host holds colons itself, so the brackets mark its end: "[::1]:8080" gives "::1".
  if (address.starts_with('[')) return address.substr(1, address.find(']') - 1);
  return address.substr(0, address.find(':'));
}

// `where` only names the configuration entry in the error text.
Status check_printer(const config::PrinterConfig& printer, std::string_view where) {
  if (printer.type == "dry_run") return {};
  if (printer.type == "network" && printer.address && is_loopback_host(*printer.address)) return {};
  return fail("test evinde yalnizca deneme ya da 127.0.0.1 uzerindeki ag yazicisi olabilir ({}: {} {})", where,
              printer.type, quote_for_log(printer.address.value_or("")));
}

std::string environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // getenv answers null for an unset variable, which must not reach std::string; unset and empty
  // therefore look the same to callers.
  return value ? value : "";
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool is_own_origin(std::string_view origin, int port) {
  // The origin must match in full, so another scheme, another port or a trailing slash is refused,
  // and so is any origin while the port is 0.
  return port > 0 &&
         (origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port));
}

Status ensure_loopback_only_home() {
  auto loaded = config::load_config_file();
  if (!loaded) return fail(loaded.error().wrap("test evinin yapilandirmasi okunamadi"));
  // No configuration file means there is no address to check.
  if (!*loaded) return {};
  const config::Config& c = **loaded;
  // An empty cloud address is allowed.
  if (!c.api_base.empty() && !is_loopback_host(address_host(c.api_base)))
    return fail("test evinin bulut adresi bu makinede degil: {}", quote_for_log(c.api_base));
  TRY(check_printer(c.printer, "printer"));
  for (const auto& entry : c.printers) TRY(check_printer(entry.config, entry.target));
  return {};
}

Result<std::shared_ptr<app::UpdaterService>> updater_from_environment(std::weak_ptr<app::EventEmitter> events) {
  std::string endpoint = environment(kUpdaterEndpointVariable);
  // Without an endpoint the host still gets an updater object, and the other two variables are not
  // read.
  if (endpoint.empty()) return std::shared_ptr<app::UpdaterService>(std::make_shared<app::NoUpdater>());
  if (!endpoint.starts_with("http://") || !is_loopback_host(address_host(endpoint)))
    return fail("{} yalnizca bu makinedeki bir http adresi olabilir: {}", kUpdaterEndpointVariable,
                quote_for_log(endpoint));
  std::filesystem::path program = environment(kUpdaterProgramVariable);
  std::error_code ec;
  // The error code overload keeps equivalent from throwing; a comparison that fails counts as "not
  // the same program".
  if (program.empty() || !program.is_absolute() ||
      std::filesystem::equivalent(program, app::running_program_path(), ec))
    return fail("{} test programinin tam yolu olmali (koprunun kendisi degil): {}", kUpdaterProgramVariable,
                quote_for_log(program.string()));
  auto settings = app::updater_settings({endpoint}, environment(kUpdaterPubkeyVariable), program);
  if (!settings) return fail(settings.error().wrap(fmt::format("{} okunamadi", kUpdaterPubkeyVariable)));
  return std::shared_ptr<app::UpdaterService>(
      std::make_shared<app::Updater>(std::move(*settings), make_http_client(), app::progress_to(std::move(events))));
}

}  // namespace morvika::bridge
