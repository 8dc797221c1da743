// Keyed tags of the members' PINs, so that a typed PIN costs one Argon2 verification however many members
// there are.
//
// A member's tag is an HMAC-SHA256 of the PIN under a key that is kept outside the database (the desktop's
// secret store, else one bound to this machine; see config/pin_tag_key.hpp), so a stolen database alone
// gives no shortcut past the Argon2 hashes. A typed PIN is tagged once and compared with every member's tag
// in constant time; then one Argon2 verification confirms the member whose tag matched, or is spent on a
// stand-in when none did, so that a right and a wrong PIN cost the same.
//
// A tag can only be made while the PIN is known: when a PIN is set and when a member's PIN matches (a login,
// an approval). A member without a usable tag — one stored before tags existed, one whose hash changed since
// its tag was made, one made under another key — is verified with Argon2 as before, for every PIN typed, so
// the work still does not depend on whose PIN it is; it shrinks as those members log in.
//
// The tags are kept in `meta` as "staff_pin_tag:<id>" = "<key id>:<hash fingerprint>:<mac>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/crypto.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The key of every tag from now on (at least 16 bytes). Until one is installed the process uses a random
// key of its own, whose tags go unused after a restart.
void pin_tag_key_install(ByteView key);

// The MAC part of a tag: the hex HMAC of the PIN under the key.
std::string pin_tag_mac(std::string_view pin);

// Whether `stored` is a tag made under the current key for a member whose stored PIN hash is `hash`, and
// then its MAC part. Only a tag beside an Argon2 hash counts: its confirmation must cost what a stand-in's does.
std::optional<std::string_view> pin_tag_usable(std::string_view stored, std::string_view hash);

// Whether two MACs are equal, compared in time that does not depend on where they differ.
bool pin_tag_equal(std::string_view a, std::string_view b);

// Stores member `id`'s tag of `pin` beside its stored `hash`, unless that very tag is there.
Status pin_tag_store(db::Db& db, std::int64_t id, std::string_view pin, std::string_view hash);

// Removes every member's tag (the staff wipe).
Status pin_tags_clear(db::Db& db);

}  // namespace morvika::pos
