// The selling screen's baskets (table `cart_drafts`): one active basket per selling mode, and up to 20
// parked baskets over all modes that a cashier can resume later. The lines are the interface's own JSON
// text, stored exactly as sent; the store looks inside only to recognise an empty basket. Drafts stay on
// the device and are never queued for the cloud.
//
// Every function takes the connection with the SharedDb lock held; only cart_park opens a transaction of
// its own and must be called outside one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::int64_t kMaxParkedCarts = 20;
// The largest basket text kept, active or parked: 256 KiB ("sepet çok büyük").
inline constexpr std::size_t kMaxCartLinesBytes = 256 * 1024;

// A row of "id, label, status, mode, lines_json, staff_id, created_at, updated_at"; a value of the wrong
// type fails.
Result<CartDraft> cart_draft_from_row(const db::Statement& st);

// The active draft of `mode`, or none.
Result<std::optional<CartDraft>> cart_draft_find_active(db::Db& db, std::string_view mode);
// One draft by id; a missing one fails with the database's missing-row text.
Result<CartDraft> cart_draft_get(db::Db& db, std::int64_t id);
// Deletes the active draft of `mode`; deleting nothing is not an error.
Status cart_draft_delete_active(db::Db& db, std::string_view mode);

// Writes the basket as the mode's active draft (updated in place when there is one), stamped with the
// logged-in cashier. An empty basket (blank, "null", "[]" or "{}") deletes the active draft instead and
// answers none. Any other basket must be JSON of at most kMaxCartLinesBytes.
Result<std::optional<CartDraft>> cart_save(db::Db& db, std::string_view mode, std::string_view lines_json);

// Parks the basket as a new draft and empties the mode's active basket, both or neither. Refuses a blank
// or "[]" basket, one that is not JSON or is larger than kMaxCartLinesBytes, a label that is no valid label
// text, and a 21st parked draft; the label is the trimmed `label`, else "Park {n}".
Result<CartDraft> cart_park(db::Db& db, std::string_view mode, std::string_view lines_json,
                            std::optional<std::string_view> label);

// The parked drafts of every mode, most recently updated first.
Result<std::vector<CartDraft>> cart_list_parked(db::Db& db);
// How many drafts are parked; 0 when that cannot be read (a figure only shown).
std::int64_t cart_parked_count(db::Db& db);

// Makes a parked draft the active draft of its mode (label cleared, `updated_at` renewed); refused while
// the mode has an active draft.
Result<CartDraft> cart_resume(db::Db& db, std::int64_t id);

// Deletes a draft in either state; an unknown id deletes nothing and is not an error.
Status cart_discard(db::Db& db, std::int64_t id);

}  // namespace morvika::pos
