// The one layout engine: every print document, local or from the cloud, becomes lines of an EscPosDoc here.
// The layout is chosen by the document's kind (compared exactly); rendering never fails and never changes
// the payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "printer/escpos.hpp"
#include "printer/payload.hpp"

namespace morvika::printer {

// The brand line at the foot of every printout.
inline constexpr std::string_view kFooterBrand = "Zelvano Morvika";
// A note whose first line is exactly this prints the reverse copy mark.
inline constexpr std::string_view kCopyMark = "KOPYA / SURET";

// The document in `width` columns (raised to 20 when smaller).
EscPosDoc render_payload(const Payload& payload, std::uint32_t width);

// The printer bytes of the document: initialise, code page 857, left, body, three LF, full cut.
std::vector<std::uint8_t> render_escpos(const Payload& payload, std::uint32_t width);

// The plain-text mirror of the document, each line ended by "\n".
std::string render_text(const Payload& payload, std::uint32_t width);

}  // namespace morvika::printer
