// The key of the PINs' keyed tags (pos/staff/pin_tag.hpp). It is kept in the desktop's secret store and made
// there on first need; where the store cannot be reached it is derived from this machine's identity, as the
// device token's fallback file is. It is never kept in the database: with the tags beside it, a stolen
// database would give up every PIN for a few thousand HMACs.
#pragma once

#include <memory>

#include "config/secret_store.hpp"
#include "util/crypto.hpp"
#include "util/result.hpp"

namespace morvika::config {

inline constexpr std::string_view kPinTagKeyUser = "pin_tag_key";

// The key from `secrets` (none: secret_service_store()), made and stored there when missing; failing that,
// the key bound to `binding`'s machine identity.
Result<Bytes> pin_tag_key_load(std::shared_ptr<SecretStore> secrets = nullptr, const DeviceBinding& binding = {});

}  // namespace morvika::config
