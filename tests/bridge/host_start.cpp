#include <arpa/inet.h>

#include "bridge/host.hpp"
#include "config/config.hpp"
#include "util/input_check.hpp"

namespace morvika::bridge {
namespace {

// The host part of "scheme://host:port/path".
std::string_view address_host(std::string_view address) {
  if (auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find('/'));
  if (address.starts_with('[')) return address.substr(1, address.find(']') - 1);
  return address.substr(0, address.find(':'));
}

Status check_printer(const config::PrinterConfig& printer, std::string_view where) {
  if (printer.type == "dry_run") return {};
  if (printer.type == "network" && printer.address && is_loopback_host(*printer.address)) return {};
  return fail("test evinde yalnizca deneme ya da 127.0.0.1 uzerindeki ag yazicisi olabilir ({}: {} {})", where,
              printer.type, quote_for_log(printer.address.value_or("")));
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

Status ensure_loopback_only_home() {
  auto loaded = config::load_config_file();
  if (!loaded) return fail(loaded.error().wrap("test evinin yapilandirmasi okunamadi"));
  if (!*loaded) return {};
  const config::Config& c = **loaded;
  if (!c.api_base.empty() && !is_loopback_host(address_host(c.api_base)))
    return fail("test evinin bulut adresi bu makinede degil: {}", quote_for_log(c.api_base));
  TRY(check_printer(c.printer, "printer"));
  for (const auto& entry : c.printers) TRY(check_printer(entry.config, entry.target));
  return {};
}

}  // namespace morvika::bridge
