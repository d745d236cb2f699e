#include "ProbeModule.h"
#include "core/LoadableModule.h"

#include <atomic>

namespace {

std::atomic<int> g_entries;

class Probe final : public ProbeModule {
public:
    int entries() const override { return g_entries; }
    int twice(int value) const override { return 2 * value; }
};

Probe g_probe;

} // namespace

ZELKAI_MODULE_ENTRY(probe)
{
    ++g_entries;
    return &g_probe;
}
