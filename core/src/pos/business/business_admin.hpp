// Adding and changing the businesses of the device from the settings page. Names and codes are trimmed of
// Unicode white space and counted in Unicode scalar values ("İŞ" is two characters); the colour is stored as
// sent. Short codes are unique with only the ASCII letters folded (the database's lower()), so "ç" and "Ç"
// are two codes. Nothing here queues an outbox row: the business sync pushes the whole list when it changed.
//
// Each write and the read-back of the row it answers run in one transaction, so a failure reports an
// error only when nothing was stored. The caller holds the SharedDb lock and no transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::size_t kPrinterTargetMaxChars = 40;

// A new active business at the end of the display order, with a new uid; the database picks the id.
Result<Business> business_create(db::Db& db, std::string_view name, std::string_view short_code,
                                 std::string_view color);

// Renames, recodes, recolours, activates or deactivates a business. Business 1 cannot be deactivated; an
// id no business has fails with the database's missing-row text.
Result<Business> business_update(db::Db& db, std::int64_t id, std::string_view name, std::string_view short_code,
                                 std::string_view color, bool is_active);

// Sets the printer target of a business, or clears it when `target` is none or blank.
Result<Business> business_set_printer(db::Db& db, std::int64_t id, std::optional<std::string_view> target);

}  // namespace morvika::pos
