// Whether the device is set up: the interface opens its set-up page until it is.
#pragma once

namespace morvika::config {

// True when config.json exists (an entry that cannot be examined counts as missing; the file is not read)
// and the secret store holds a device token that is not blank. A token that cannot be loaded counts as none.
bool config_and_token_present();

}  // namespace morvika::config
