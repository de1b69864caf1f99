// An exception nobody catches, in a program linked like quarryclash-wiz: the
// terminate handler that replaces the runtime's must still say what happened
// (tests/wiz/terminate.sh).
#include <new>
#include <stdexcept>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "bad_alloc") == 0)
        throw std::bad_alloc();
    if (argc > 1 && strcmp(argv[1], "runtime_error") == 0)
        throw std::runtime_error("out of blocks");
    if (argc > 1 && strcmp(argv[1], "int") == 0)
        throw 7;
    std::terminate();
}
