/*
 * Reads, normalizes and writes the configuration file, and brings in the device token, which is
 * looked up separately for the configured address. Loading goes from the file through parsing and
 * normalize_config to the token lookup; saving normalizes a copy, stores the token and then
 * replaces the file. Normalizing on both ways means the rest of the agent can count on a usable
 * width, poll interval and printer list.
 */
#include "config/config.hpp"

#include <array>
#include <system_error>

#include "config/device_token.hpp"
#include "config/paths.hpp"
#include "logging/log.hpp"
#include "util/file.hpp"

namespace morvika::config {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::config";

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A dotted IPv4 address of exactly four decimal parts, each 0..255.
std::optional<std::array<int, 4>> parse_ipv4(std::string_view host) {
  std::array<int, 4> parts{};
  size_t idx = 0;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Three digits at most keep the value below 1000, so it cannot overflow, and the index check
    // keeps a fifth part out of the array. An empty part rejects "10..0.1" and a trailing dot.
    if (idx >= 4 || part.empty() || part.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return std::nullopt;
    parts[idx++] = v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Too few parts end up here: "10.1" leaves idx at 2.
  if (idx != 4) return std::nullopt;
  return parts;
}

// Plain http is kept only for loopback and private networks (a till talking to a server in the back room).
bool host_may_stay_plain(std::string_view host) {
  // The IPv6 loopback is compared without brackets, which normalize_api_base has already removed.
  if (host == "localhost" || host == "127.0.0.1" || host == "::1") return true;
  auto ip = parse_ipv4(host);
  if (!ip) return false;
  auto [a, b, c, d] = *ip;
  (void)c;
  (void)d;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace

std::string normalize_api_base(std::string_view value) {
  constexpr std::string_view kSecure = "https://";
  constexpr std::string_view kPlain = "http://";
  // Blanks go first, so that a slash followed by a space is also at the end when the slashes are
  // stripped.
  std::string_view v = strip_trailing_slashes(trim(value));
  if (v.empty()) return {};
  if (starts_with(v, kSecure)) return std::string(v);
  if (starts_with(v, kPlain)) {
    std::string_view rest = v.substr(kPlain.size());
    if (starts_with(rest, kSecure)) rest = rest.substr(kSecure.size());
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view host;
    // An IPv6 address has colons of its own, so its end is the closing bracket, not the first
    // colon: "[::1]:8080" gives "::1".
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      host = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
      host = authority.substr(0, authority.find(':'));
    }
    if (host_may_stay_plain(host)) return std::string(v);
    return std::string(kSecure) + std::string(v.substr(kPlain.size()));
  }
  return std::string(kSecure) + std::string(v);
}

// Running it again on its own result changes nothing, so load and save can both apply it.
void normalize_config(Config& c) {
  std::string_view base = strip_trailing_slashes(c.api_base);
  c.api_base = base.empty() ? std::string() : normalize_api_base(base);
  if (c.width == 0) c.width = 48;
  if (c.poll_interval_ms < 500) c.poll_interval_ms = 500;
  if (c.printers.empty()) {
    // The single printer setting becomes an entry under the configuration's target, so after this
    // call the list is not empty.
    c.printers.push_back(PrinterEntry{c.target, std::nullopt, true, c.printer});
  }
}

// Blank text counts as missing in both fields.
bool is_cloud_configured(const Config& c) { return !trim(c.api_base).empty() && !trim(c.device_token).empty(); }

std::string config_file_text(const Config& config) { return to_pretty_text(write_record(config), 2); }

Result<std::optional<Config>> read_config_file() {
  fs::path path = config_file_path();
  std::error_code ec;
  auto st = fs::status(path, ec);
  // A missing file, or one whose status cannot be read, is reported as no configuration, not as an
  // error.
  if (ec || !fs::exists(st)) return std::optional<Config>();

  auto text = read_file(path);
  if (!text) return fail(text.error().wrap(fmt::format("config okunamadi: {}", path.string())));
  if (!is_valid_utf8(*text)) {
    return fail(Error(fmt::format("config okunamadi: {}", path.string()),
                      Error("stream did not contain valid UTF-8")));
  }

  // The lambda catches the early return of TRY, so broken JSON and a record that does not fit both
  // get the file's path added below.
  auto parse = [&]() -> Result<Config> { return read_record<Config>(TRY(parse_json_document(*text))); };
  auto parsed = parse();
  if (!parsed) return fail(parsed.error().wrap(fmt::format("config json parse hatasi: {}", path.string())));
  Config config = std::move(*parsed);
  normalize_config(config);
  return std::optional<Config>(std::move(config));
}

Result<std::optional<LoadedConfig>> load_config_and_token(KeyAccess access) {
  auto read = TRY(read_config_file());
  if (!read) return std::optional<LoadedConfig>();
  LoadedConfig loaded{std::move(*read), std::nullopt, std::nullopt};
  // Needs the normalized address, which read_config_file has already produced, because the token
  // is looked up by it.
  TokenForAddress token = device_token_for(loaded.config.api_base, access);
  loaded.token_unreadable = std::move(token.unreadable);
  loaded.token_withheld = std::move(token.withheld);
  if (token.token) loaded.config.device_token = std::move(*token.token);
  return std::optional<LoadedConfig>(std::move(loaded));
}

Result<std::optional<Config>> load_config_file() {
  auto loaded = TRY(load_config_and_token());
  if (!loaded) return std::optional<Config>();
  // The caller gets only the configuration, so the reasons for a missing token are logged here or
  // lost.
  if (loaded->token_unreadable) log::warn(kLogTarget, "keyring token okunamadı: {}", loaded->token_unreadable->chain());
  if (loaded->token_withheld) log::warn(kLogTarget, "cihaz anahtarı gönderilmiyor: {}", *loaded->token_withheld);
  return std::optional<Config>(std::move(loaded->config));
}

Result<TokenPlace> save_config_file(const Config& config) {
  // The caller's configuration stays as it was; only the copy is normalized and written.
  Config copy = config;
  normalize_config(copy);
  std::string_view token = trim(copy.device_token);
  // An empty token skips the store altogether, so saving without one does not remove a token
  // stored earlier.
  TokenPlace place = token.empty() ? TokenPlace::none : store_device_token(token, copy.api_base);

  fs::path path = config_file_path();
  (void)create_private_dirs(path.parent_path());

  // The file is replaced as a whole, so a failed write does not leave a half-written configuration
  // behind.
  auto written = write_file_atomic(path, config_file_text(copy));
  if (!written) return fail(written.error().wrap(fmt::format("config yazilamadi: {}", path.string())));
  return place;
}

// Clears the address, tenant and token and keeps the other settings; normalizing leaves the empty
// address empty.
Result<Config> remove_device_pairing_keeping(Config kept) {
  kept.api_base.clear();
  kept.tenant_id.reset();
  kept.device_token.clear();
  normalize_config(kept);
  fs::path path = config_file_path();
  (void)create_private_dirs(path.parent_path());
  auto written = write_file_atomic(path, config_file_text(kept));
  if (!written) return fail(written.error().wrap(fmt::format("config yazilamadi: {}", path.string())));
  // Reached only once the file is written: after a failed write the stored token stays with the
  // configuration that still names its address.
  remove_device_token();
  return kept;
}

}  // namespace morvika::config
