#include "core/LoadableModule.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int g_object;

} // namespace

// Loads like a slow module: with ZELKAI_PROBE_GATE="<gate> <entered>" (two
// descriptors) it writes a byte to <entered>, then waits for one on <gate>.
ZELKAI_MODULE_ENTRY(gated)
{
    int gate = -1;
    int entered = -1;
    if (const char* fds = std::getenv("ZELKAI_PROBE_GATE"); fds && std::sscanf(fds, "%d %d", &gate, &entered) == 2) {
        char byte = 'x';
        (void)!::write(entered, &byte, 1);
        (void)!::read(gate, &byte, 1);
    }
    return &g_object;
}
