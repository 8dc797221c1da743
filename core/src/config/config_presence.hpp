// Whether the device is set up: the interface opens its set-up page until it is.
#pragma once

namespace morvika::config {

// True when config.json exists (an entry that cannot be examined counts as missing; the file is not read)
// and a device token is stored. A token that is there but cannot be read now (a locked keyring, a store that
// does not answer) still pairs the device: only a store that says "none", or a blank token, unpairs it.
bool config_and_token_present();

}  // namespace morvika::config
