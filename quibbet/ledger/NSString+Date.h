#pragma once

#include <optional>
#include <string_view>

#include "foundation/Date.h"

namespace quibbet {

// Reads a text of the form "yyyy-MM-dd 12:00:00" (the time part is literal)
// and gives the start of that local day; empty when the text does not match
// or names no real calendar day.
std::optional<platform::Date> dateFromString(std::string_view text);

}  // namespace quibbet
