// The `meta` table: the device's key/value store (identity, logged-in cashier, tenant, capability flags,
// settings, sync cursors and status), with typed readers that never fail: a database error reads as a
// missing key, and a malformed value as the reader's default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The value of `key`; none when the key is missing or the read fails.
std::optional<std::string> meta_get(db::Db& db, std::string_view key);
// Inserts or replaces the value of `key`.
Status meta_set(db::Db& db, std::string_view key, std::string_view value);

enum class MetaFlag { missing, off, on };
// Missing; "0" is off; any other text is on.
MetaFlag meta_flag_get(db::Db& db, std::string_view key);
// "true" or "1" is true, any other text false; a missing key gives `fallback`.
bool meta_bool_get(db::Db& db, std::string_view key, bool fallback);

// The integer and number rules of stored settings (util/text.hpp) over an optional value.
std::optional<std::int64_t> parse_opt_i64(const std::optional<std::string>& text);
std::optional<double> parse_opt_f64(const std::optional<std::string>& text);
// The text unchanged unless it is blank.
std::optional<std::string> keep_nonblank(std::optional<std::string> text);

// The logged-in cashier: `active_staff_id` by the integer rule.
std::optional<std::int64_t> active_staff_id_get(db::Db& db);

// The device's identity, a random UUID made and stored on first use.
Result<std::string> device_id_get(db::Db& db);
// The prefix of local order references; "POS" is stored when none (or an empty one) is.
Result<std::string> device_prefix_get(db::Db& db);

// "off" or "file"; an unknown stored value is logged and read as "off".
std::string fiscal_mode_get(db::Db& db);
// The fiscal export directory as stored, unless blank.
std::optional<std::string> fiscal_file_dir_get(db::Db& db);

// The `tenant_id` member of a cloud answer: a JSON integer in the signed 64-bit range, or a string by the
// integer rule; none otherwise.
std::optional<std::int64_t> reply_tenant_id(const Json& reply);

}  // namespace morvika::pos
