// What went out without a sale: the staff meals ("personel") or the complimentary orders ("bedelsiz") of a
// window, per business and item name, with quantity and value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/business_detail_reports.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Passes for exactly "personel" or "bedelsiz" (no case folding, no trimming); anything else is refused with
// "gecersiz kanal (yalniz 'personel' veya 'bedelsiz')". Touches no database.
Status check_consumption_source(std::string_view source);

// The non-void lines of the non-void orders of `source` created in [from, to] (compared as stored text; no
// `to`: open-ended), whatever their payment state: one row per (line business, name at sale), by business,
// then value, highest first. A business the registry cannot read shows "?" and "Bilinmeyen ({id})". Reads
// on the caller's connection (the caller holds the SharedDb lock).
Result<std::vector<BusinessConsumptionRow>> business_consumption(db::Db& db, const std::string& from,
                                                                 const std::optional<std::string>& to,
                                                                 const std::string& source);

}  // namespace morvika::pos
