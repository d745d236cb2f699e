#include "support/PrivateDataServer.h"
#include "support/ProcessGroup.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A server of its own: every process it started is gone with it.
TEST(PrivateDataServerTest, LeavesNoProcessBehind)
{
    std::vector<int> started;
    {
        test::PrivateDataServer server;
        ASSERT_TRUE(server.start());
        // Asking the registry for its sources starts it on the private bus.
        gchar* out = nullptr;
        const gchar* argv[] = { "gdbus", "introspect", "--session", "--dest", "org.gnome.evolution.dataserver.Sources5", "--object-path",
            "/org/gnome/evolution/dataserver/SourceManager", nullptr };
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, nullptr, nullptr));
        g_free(out);
        started = server.processIds();
        EXPECT_GE(started.size(), 2u) << "the bus and the registry";
    }
    for (int pid : started)
        EXPECT_FALSE(test::isLiving(pid)) << pid;
}

} // namespace
