// The handheld program carries its own C++ runtime (-static-libstdc++), and
// the runtime's default terminate handler alone drags in its name
// demangler, only to pretty-print the type of an exception nobody caught.
// The game throws nothing of its own; all that could end up here is a failed
// allocation at start-up. Defining the handler in the program keeps the
// runtime's definition, and the demangler with it, out of the link. The
// report is the runtime's, word for word, except that the type's name stays
// mangled ("St9bad_alloc"); then the process aborts, as before.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    // a second terminate from inside this one (say, a failing what())
    static bool entered = false;
    if (entered) {
        fputs("terminate called recursively\n", stderr);
        abort();
    }
    entered = true;

    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type) {
        fputs("terminate called without an active exception\n", stderr);
        abort();
    }
    fprintf(stderr, "terminate called after throwing an instance of '%s'\n", type->name());
    try {
        throw;
    } catch (const std::exception &e) {
        fprintf(stderr, "  what():  %s\n", e.what());
    } catch (...) {
    }
    abort();
}

}  // namespace __gnu_cxx
