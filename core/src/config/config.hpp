// The agent configuration: how the device reaches the cloud and its printers. Stored pretty-printed in
// config.json; the device token belongs to the record in memory but never to the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/device_token.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::config {

inline constexpr std::string_view kDefaultKitchenTarget = "kitchen";
inline std::string default_kitchen_target() { return std::string(kDefaultKitchenTarget); }

struct PrinterConfig {
  std::string type;  // "usb", "network", "dry_run"
  std::optional<std::string> address;
  std::uint16_t port = 9100;
  std::optional<std::string> vid;
  std::optional<std::string> pid;

  static constexpr std::string_view kRecordName = "PrinterConfig";
  template <class V>
  static void fields(V& v) {
    v.required("type", &PrinterConfig::type);
    v.optional("address", &PrinterConfig::address);
    v.defaulted("port", &PrinterConfig::port, std::uint16_t{9100});
    v.optional("vid", &PrinterConfig::vid);
    v.optional("pid", &PrinterConfig::pid);
  }
  friend bool operator==(const PrinterConfig&, const PrinterConfig&) = default;
};

struct PrinterEntry {
  std::string target;
  std::optional<std::string> label;
  bool is_default = false;
  PrinterConfig config;

  static constexpr std::string_view kRecordName = "PrinterEntry";
  template <class V>
  static void fields(V& v) {
    v.required("target", &PrinterEntry::target);
    v.optional("label", &PrinterEntry::label);
    v.defaulted("is_default", &PrinterEntry::is_default, false);
    v.required("config", &PrinterEntry::config);
  }
  friend bool operator==(const PrinterEntry&, const PrinterEntry&) = default;
};

struct Config {
  std::string api_base;
  std::optional<std::int64_t> tenant_id;
  std::string target = default_kitchen_target();
  PrinterConfig printer;
  std::vector<PrinterEntry> printers;
  std::uint64_t poll_interval_ms = 2000;
  std::uint64_t heartbeat_interval_ms = 30000;
  std::string charset = "PC857";
  std::uint32_t width = 48;
  bool dry_run = false;
  bool paused = false;
  // In memory only: filled from the secret store, never read from or written to config.json.
  std::string device_token;

  static constexpr std::string_view kRecordName = "Config";
  template <class V>
  static void fields(V& v) {
    v.required("api_base", &Config::api_base);
    v.optional("tenant_id", &Config::tenant_id);
    v.defaulted("target", &Config::target, kDefaultKitchenTarget);
    v.required("printer", &Config::printer);
    v.defaulted("printers", &Config::printers, std::vector<PrinterEntry>{});
    v.defaulted("poll_interval_ms", &Config::poll_interval_ms, std::uint64_t{2000});
    v.defaulted("heartbeat_interval_ms", &Config::heartbeat_interval_ms, std::uint64_t{30000});
    v.defaulted("charset", &Config::charset, std::string_view("PC857"));
    v.defaulted("width", &Config::width, std::uint32_t{48});
    v.defaulted("dry_run", &Config::dry_run, false);
    v.defaulted("paused", &Config::paused, false);
  }
  friend bool operator==(const Config&, const Config&) = default;
};

// Reads config.json: none when the file does not exist (or cannot be examined), the normalised record
// with the token from the secret store, or an error ("config okunamadi: …", "config json parse hatasi: …").
// A token that cannot be read now is logged ("keyring token okunamadı: …") and left empty.
Result<std::optional<Config>> load_config_file();

// config.json alone, normalised, without asking the secret store for the token (left empty).
Result<std::optional<Config>> read_config_file();

// A loaded configuration and what became of its token: when the token may be stored but cannot be read now
// (a locked keyring, a store that does not answer), `token_unreadable` says why and the token is empty; when
// the token was granted for another address than config.json names, `token_withheld` says so, in the words
// staff read, and the token is empty: the device asks to be paired again.
struct LoadedConfig {
  Config config;
  std::optional<Error> token_unreadable;
  std::optional<std::string> token_withheld;
};
Result<std::optional<LoadedConfig>> load_config_and_token(KeyAccess access = KeyAccess::quiet);

// Writes a normalised copy of `config` to config.json (pretty, two-space indent, no trailing newline) and
// hands a non-empty token to the secret store, bound to the copy's address; answers where the token went
// (none without one). The caller's record is left unchanged.
Result<TokenPlace> save_config_file(const Config& config);

// Unpairs the device and keeps what belongs to the till itself: `kept` is written to config.json without the
// server address, the tenant and the device token (a failure to write it is returned and nothing else is
// touched), then the token is deleted wherever it is kept. The printers and their settings stay where the
// next pairing takes them from; has_config answers false until then, as the token is gone. Answers the
// record written.
Result<Config> remove_device_pairing_keeping(Config kept);

// The file's text for a record, exactly as save_config_file writes it.
std::string config_file_text(const Config& config);

void normalize_config(Config& config);
std::string normalize_api_base(std::string_view value);

// True when both the base address and the device token are non-blank.
bool is_cloud_configured(const Config& config);

}  // namespace morvika::config
