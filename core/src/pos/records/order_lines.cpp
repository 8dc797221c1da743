#include "pos/records/order_lines.hpp"

namespace morvika::pos {

Json write_order_lines_sorted(const std::vector<NewOrderItemInput>& lines) {
  return write_sorted(lines);
}

}  // namespace morvika::pos
