#include "page_script.hpp"

#include <cstddef>

namespace shell {

extern const unsigned char page_script[];
extern const std::size_t page_script_size;

std::string_view page_script_text()
{
    return { reinterpret_cast<const char*>(page_script), page_script_size };
}

} // namespace shell
