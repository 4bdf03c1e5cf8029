#include "startup/shell_main.hpp"

int main(int argc, char** argv)
{
    return shell::shell_main(argc, argv);
}
