// The menu delta sync. The menu is edited on the till and in the cloud's panel; each cycle sends the unsent
// "menu.upsert" edits with the device's position in the menu change stream (`menu_cursor`) and applies the
// answer in one transaction: the verdicts on the sent edits, the cloud's version of edits in conflict, every
// change since the position, then the new position and `menu_synced_at`. The tenant's campaign list, which
// comes with every answer, replaces the local one in a second transaction.
//
// Pulled rows follow the revision rule: a change is applied when its rev is at least the row's own (NULL
// counts as 1), and rows written here get source 'platform'. Table names reach SQL only from the fixed map
// of kinds below, never from the cloud's `kind`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/sync/delta_exchange.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The four menu tables whose rows have an identity of their own.
enum class MenuTable { items, categories, modifiers, modifier_groups };

// The id of the row of `table` that carries `uid`; none when there is none.
Result<std::optional<std::int64_t>> id_by_uid(db::Db& db, MenuTable table, std::string_view uid);

// A pulled modifier's group: by `group_uid` when that is a non-empty text (none when no group has it),
// else the integer `group_id`.
Result<std::optional<std::int64_t>> modifier_group_ref(db::Db& db, const Json& data);

// A pulled item's box-menu companions as stored: `companions` as compact JSON when given and not null,
// else a text `companions_json`, else none.
std::optional<std::string> companions_json_of(const Json& data);

// A pulled link of an item to a modifier group (by `item_uid` and `group_uid`). True when written, or when
// it names no ends (then it is dropped); false while one of its ends is not known here.
Result<bool> menu_apply_item_group_link(db::Db& db, bool deleted, const Json& data);

// One pulled entity of a known kind ("item", "category", "modifier", "modifier_group" or
// "item_modifier_group"); false, with nothing written, for any other kind. A deletion takes the row's
// dependants with it: an item its modifier links, recipe lines and box-menu lines on either side, a group its
// links (its modifiers stay), a category its items' category (they stay, in none). An item naming a business
// the device does not have keeps the business it had (a new one gets business 1).
Result<bool> menu_apply_entity(db::Db& db, std::string_view kind, std::string_view uid, std::int64_t rev, bool deleted,
                               const Json& data);

// Applies one answer under the lock, in one transaction (any database error rolls back everything of the
// answer, outbox markings included), then replaces the campaigns in a second one.
Status menu_delta_apply(const db::SharedDb& shared, const Json& answer, const OutboxRowsByUid& sent);

// The menu step: nothing when the device is not connected to the cloud, nothing changed when the cloud
// answers 404.
Status menu_delta_sync(const db::SharedDb& shared, const config::Config& config, HttpClient& client);

}  // namespace morvika::pos
