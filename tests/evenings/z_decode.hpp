// The printed Z read back from the printer's bytes: the text lines the till printed, its printer commands
// dropped, and the amounts of a section's lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evenings/model.hpp"

namespace morvika::evenings {

// The lines of a receipt as printed (characters beyond ASCII as '?').
std::vector<std::string> printed_lines(const std::vector<std::uint8_t>& bytes);
// The amount a line ends with ("Servis Ucreti : 12.50 TL", "Indirimler    : -3.00 TL"), signed as printed.
std::optional<Kurus> printed_amount(const std::string& line);
// The lines of the section headed `title`, up to the blank line that ends it.
std::vector<std::string> printed_section(const std::vector<std::string>& lines, const std::string& title);

}  // namespace morvika::evenings
