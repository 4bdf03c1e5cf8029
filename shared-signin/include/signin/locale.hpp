#pragma once

#include <string_view>

namespace signin {

// Whether a locale or language tag names Persian ("fa", "fas", "per", "pes", "prs" before the
// first '-', '.', '@' or '_', ASCII case-insensitive, after trimming).
bool is_persian_tag(std::string_view tag);

} // namespace signin
