/*
 * Reads and writes the key-value table `meta` and interprets its texts as flags, numbers, device
 * identity and fiscal settings. Nearly everything goes through `meta_get`, which reports a failed
 * query the same way as an absent key, so the typed readers fall back in both cases.
 * `reply_tenant_id` stands apart and reads a JSON reply.
 */
#include "pos/store/meta.hpp"

#include <limits>

#include "logging/log.hpp"
#include "util/ids.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::store";

}  // namespace

std::optional<std::string> meta_get(db::Db& db, std::string_view key) {
  auto value = db.query_value<std::string>("SELECT value FROM meta WHERE key = ?1", key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Status meta_set(db::Db& db, std::string_view key, std::string_view value) {
  return db.run("INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                key, value);
}

MetaFlag meta_flag_get(db::Db& db, std::string_view key) {
  auto v = meta_get(db, key);
  if (!v) return MetaFlag::missing;
  // Only the exact text "0" is off; "false" or an empty text counts as on.
  return *v == "0" ? MetaFlag::off : MetaFlag::on;
}

bool meta_bool_get(db::Db& db, std::string_view key, bool fallback) {
  auto v = meta_get(db, key);
  if (!v) return fallback;
  // The fallback applies to an absent key only. A stored text other than "true" or "1", such as
  // "TRUE", gives false even when the fallback is true.
  return *v == "true" || *v == "1";
}

std::optional<std::int64_t> parse_opt_i64(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_i64_strict(*text);
}

std::optional<double> parse_opt_f64(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_f64_strict(*text);
}

std::optional<std::string> keep_nonblank(std::optional<std::string> text) {
  // Blank text counts as absent; other text is returned untrimmed.
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

std::optional<std::int64_t> active_staff_id_get(db::Db& db) {
  return parse_opt_i64(meta_get(db, "active_staff_id"));
}

Result<std::string> device_id_get(db::Db& db) {
  auto stored = meta_get(db, "device_id");
  if (stored && !stored->empty()) return std::move(*stored);
  std::string id = new_uuid_string();
  // Stored before it is returned, so the caller gets an error rather than an id that the next call
  // would not find.
  TRY(meta_set(db, "device_id", id));
  return id;
}

Result<std::string> device_prefix_get(db::Db& db) {
  auto stored = meta_get(db, "device_prefix");
  if (stored && !stored->empty()) return std::move(*stored);
  TRY(meta_set(db, "device_prefix", "POS"));
  return std::string("POS");
}

std::string fiscal_mode_get(db::Db& db) {
  auto v = meta_get(db, "fiscal_mode");
  if (!v) return "off";
  if (*v == "off" || *v == "file") return *v;
  // Tested before the warning, so a blank setting means "off" without a log entry.
  if (is_blank(*v)) return "off";
  log::warn(kLogTarget,
            "fiscal_mode meta'da taninmayan deger: '{}' — guvenli 'off'a dusuruluyor (desteklenen: [\"off\", "
            "\"file\"]); bu DB'ye elle/eski bir surumden yazilmis olabilir",
            *v);
  return "off";
}

std::optional<std::string> fiscal_file_dir_get(db::Db& db) {
  return keep_nonblank(meta_get(db, "fiscal_file_dir"));
}

std::optional<std::int64_t> reply_tenant_id(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find("tenant_id");
  if (it == reply.end()) return std::nullopt;
  // Must come before the signed test, which is also true for unsigned numbers. Values above the
  // int64 maximum are refused here instead of wrapping to a negative id.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // Takes the negative integers; a number with a fraction part, such as 5.0, is no integer to the
  // JSON library and ends as no id.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) return parse_i64_strict(it->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace morvika::pos
