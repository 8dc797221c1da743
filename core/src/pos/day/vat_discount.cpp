/*
 * Decides the discount method from one `meta` value; a missing value stops the test before the
 * dereference.
 */
#include "pos/day/vat_discount.hpp"

#include "pos/store/meta.hpp"
#include "util/text.hpp"

namespace morvika::pos {

bool vat_discount_method_is_net(db::Db& db) {
  auto v = meta_get(db, "vat_discount_method");
  return v && equals_ignore_ascii_case(trim_ws(*v), "net");
}

}  // namespace morvika::pos
