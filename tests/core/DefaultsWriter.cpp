#include "core/ManualEventLoop.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

// Writes big settings until it is killed. Every write gives each payload key
// the letter of its generation, so a reader can tell one write from a mix.
// A byte on standard output follows each write.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    core::ManualEventLoop loop;
    core::UserDefaults defaults(loop, argv[1]);
    auto generation = static_cast<long>(defaults.number("generation").value_or(-1));
    for (;;) {
        ++generation;
        std::string payload(1 << 18, static_cast<char>('a' + generation % 26));
        defaults.set("generation", generation);
        defaults.set("first", payload);
        defaults.set("second", payload);
        defaults.flush();
        if (::write(STDOUT_FILENO, "w", 1) != 1)
            return 1;
    }
}
