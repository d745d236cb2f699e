#include "core/FileUtilities.h"
#include "core/Process.h"
#include "platform/gtk/XdgLoginItem.h"
#include "support/ScopedTempHome.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

struct XdgLoginItemTest : testing::Test {
    test::ScopedTempHome home;
    std::filesystem::path folder = home.home() / ".config" / "autostart";
};

TEST_F(XdgLoginItemTest, RegisterWritesAValidEntryAndUnregisterRemovesIt)
{
    // A path with a blank, a quote and a dollar must survive the Exec quoting.
    platform::gtk::XdgLoginItem item(folder, "app.zelkai.ZelkAI", "ZelkAI", "/opt/my apps/\"z\"$1/zelkai");
    EXPECT_EQ(item.status(), platform::LoginItem::Status::NotRegistered);

    ASSERT_TRUE(item.registerItem().has_value());
    EXPECT_EQ(item.status(), platform::LoginItem::Status::Enabled);
    EXPECT_EQ(item.entryFile(), folder / "app.zelkai.ZelkAI.desktop");
    auto text = core::readTextFile(item.entryFile()).value();
    EXPECT_NE(text.find(R"(Exec="/opt/my apps/\\"z\\"\\$1/zelkai")"), std::string::npos) << text;

    core::ProcessOptions validate;
    validate.arguments = { "desktop-file-validate", item.entryFile().string() };
    auto result = core::runProcess(validate);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().exitCode, 0) << result.value().standardOutput << result.value().standardError;

    ASSERT_TRUE(item.unregisterItem().has_value());
    EXPECT_FALSE(std::filesystem::exists(item.entryFile()));
    EXPECT_EQ(item.status(), platform::LoginItem::Status::NotRegistered);
    // Unregistering what is not there is not a failure.
    EXPECT_TRUE(item.unregisterItem().has_value());
}

TEST_F(XdgLoginItemTest, AnEntryThePersonHidIsOff)
{
    platform::gtk::XdgLoginItem item(folder, "app.zelkai.ZelkAI", "ZelkAI", "/usr/bin/zelkai");
    ASSERT_TRUE(item.registerItem().has_value());
    std::ofstream(item.entryFile(), std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(item.status(), platform::LoginItem::Status::NotRegistered);
}

} // namespace
