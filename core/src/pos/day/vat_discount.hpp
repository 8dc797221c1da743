// Which amounts a discount is spread over in the VAT breakdown: gross (the default) or net.
#pragma once

#include "db/db.hpp"

namespace morvika::pos {

// True when `meta` vat_discount_method, trimmed, is "net" in any ASCII letter case; a missing key, a read
// error or any other value gives false (gross).
bool vat_discount_method_is_net(db::Db& db);

}  // namespace morvika::pos
