// Pulled links whose ends have not arrived yet: a menu item to a modifier group, a recipe line (menu item to
// stock item), a box-menu line (box menu to included item). The cloud lists changes in its own order, so a
// link may come before one of its ends; it waits in `pending_menu_links`, one row per uid, and is retried at
// the end of later applies until both ends exist. The table is made by the first deferral and then kept:
// a change of tenant does not empty it.
//
// All three run on the connection of the caller's open transaction, so they commit or roll back with it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kItemGroupLinkKind = "item_modifier_group";
inline constexpr std::string_view kRecipeLinkKind = "recipe";
inline constexpr std::string_view kBundleLinkKind = "bundle";

// Keeps the change for later. A row already deferred under a higher rev stays as it is; otherwise its kind,
// rev, deleted flag and data are replaced, while the time of the first deferral stays. An empty uid keeps
// nothing.
Status pending_link_save(db::Db& db, std::string_view kind, std::string_view uid, std::int64_t rev, bool deleted,
                         const Json& data);

// Forgets the deferred change of `uid`. A failure is ignored: the row is placed again by a later retry (the
// appliers write by uid) and removed then.
void pending_link_delete(db::Db& db, std::string_view uid);

// Retries the deferred rows of the given kinds (rows of other kinds are left alone); a placed row is removed.
// Data that is not JSON counts as an empty object, which has no ends and is placed as nothing. The first
// error of an applier ends the retry with that error.
Status pending_links_replay(db::Db& db, std::span<const std::string_view> kinds);

}  // namespace morvika::pos
