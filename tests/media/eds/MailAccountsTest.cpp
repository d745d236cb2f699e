#include "platform/gtk/EdsMailAccounts.h"
#include "support/PrivateDataServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The data server's registry with the mail accounts that the desktop's online
// accounts or a mail program would write, read on a worker as the Settings
// page does.
TEST(MailAccountsTest, TheEnabledAccountsOfTheRegistryAreReadOnAWorker)
{
    test::PrivateDataServer server;
    server.writeSource("work-account", "[Data Source]\nDisplayName=Work\nEnabled=true\nParent=\n\n"
                                       "[Mail Account]\nBackendName=imapx\nIdentityUid=work-identity\n");
    server.writeSource("home-account", "[Data Source]\nDisplayName=Home\nEnabled=true\nParent=\n\n"
                                       "[Mail Account]\nBackendName=imapx\nIdentityUid=home-identity\n");
    server.writeSource("old-account", "[Data Source]\nDisplayName=Old job\nEnabled=false\nParent=\n\n"
                                      "[Mail Account]\nBackendName=imapx\n");
    server.writeSource("work-identity", "[Data Source]\nDisplayName=me@work.example\nEnabled=true\nParent=work-account\n\n"
                                        "[Mail Identity]\nAddress=me@work.example\nName=Me\n");
    ASSERT_TRUE(server.start());

    platform::gtk::EdsMailAccounts accounts;
    EXPECT_TRUE(accounts.isAvailable());
    std::optional<std::vector<std::string>> names;
    std::thread worker([&] { names = accounts.accountNames(); });
    worker.join();
    // The registry's own local and search folders are not the person's accounts.
    ASSERT_TRUE(names.has_value()) << "the registry was never reached";
    EXPECT_EQ(*names, (std::vector<std::string> { "Home", "Work" }));
}

} // namespace
