#pragma once

#include <string_view>

namespace signin {

// Whether a locale or language tag names Persian. The tag is trimmed of white space, cut before
// its first '-', '.', '@' or '_', and its ASCII letters lower-cased; it is Persian when what
// remains is exactly "fa", "fas", "per", "pes" or "prs". An empty tag is not Persian.
// Pure; any thread.
bool is_persian_tag(std::string_view tag);

} // namespace signin
