// The body of the printed shift X report: where the drawer's expected cash comes from, one figure a line,
// each value starting in column 17. Plain text, the note of a "shift_x" document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pos/records/shift_cash.hpp"

namespace morvika::printer {

// The lines in print order; `opened_local` is the shift's opening time as the till shows it. Tips and cash
// movements are left out while they are nothing (within 0.001); refunds are shown as money going out.
std::vector<std::string> shift_x_lines(const pos::ShiftXReport& report, std::string_view opened_local);

}  // namespace morvika::printer
