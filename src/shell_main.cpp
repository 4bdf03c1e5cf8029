#include "shell_main.hpp"

namespace shell {

int shell_main(int, char**) { return 0; }

} // namespace shell
