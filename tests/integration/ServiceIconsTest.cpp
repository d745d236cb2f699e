#include "connections/ServiceIcons.h"
#include "core/Base64.h"
#include "core/HttpClient.h"
#include "integration/DesktopFixture.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <mutex>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

struct ServiceIconsDesktopTest : testing::Test, test::DesktopEnvironment {
    ServiceIconsDesktopTest()
        : DesktopEnvironment("app.zelkai.ServiceIconsDesktopTest",
            R"({"CFBundleIdentifier":"app.zelkai.ServiceIconsDesktopTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        // A desktop entry named "Linear" with a 16 × 16 PNG icon, in this
        // test's own data folder (GLib reads it once per process, so this
        // suite has no other test).
        auto data = std::filesystem::path(g_get_user_data_dir());
        ASSERT_EQ(data, home.home() / ".local/share") << "GLib read the data folder before this test";
        auto icon = home.path() / "linear.png";
        test::writeFile(icon, test::encodedPicture(16, 16, 0x5e6ad2ff, "png", true));
        test::writeFile(data / "applications" / "zelkai-test-linear.desktop",
            "[Desktop Entry]\nType=Application\nName=Linear\nExec=true\nIcon=" + icon.string() + "\nNoDisplay=true\n");
    }

    // The side of the square PNG in the data URL; -1 when it is none.
    static int pngSide(const std::optional<std::string>& url)
    {
        auto [width, height] = url ? test::dataURLPictureSize(*url) : std::pair { 0, 0 };
        return width > 0 && width == height ? width : -1;
    }
};

TEST_F(ServiceIconsDesktopTest, AnInstalledProgramsIconWinsOverTheFavicon)
{
    std::mutex mutex;
    std::vector<std::string> asked;
    test::TestCertificates certificates { home.path() / "tls" };
    test::TlsLoopbackServer favicons(certificates);
    favicons.server().Get("/s2/favicons", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        asked.push_back(request.get_param_value("domain"));
        response.set_content(std::string(300, 'p'), "image/png");
    });
    favicons.start();
    home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
    info = core::InformationFile::fromJSONText(R"({"CFBundleIdentifier":"app.zelkai.ServiceIconsDesktopTest","BrandAPI":"zelk",)"
                                               R"("DataFolder":"ZelkAI","FaviconServiceHost":)"
        + json(favicons.address()).dump() + "}");
    const std::string stored = "data:image/png;base64,ZmF2";
    defaults.set(connections::ServiceIcons::kDefaultsKey, json { { "linear", stored } });
    int posts = 0;
    notifications.addObserver(connections::ServiceIcons::kDidChange, nullptr, core::Delivery::PostingThread,
        [&](const core::Notification&) { ++posts; });

    auto& icons = connections::ServiceIcons::shared();
    auto linear = icons.serviceIcon("mcp-Linear#2");
    EXPECT_NE(linear, stored);
    EXPECT_EQ(pngSide(linear), 64) << "the program's icon, 64 pixels square";
    EXPECT_TRUE(connections::ServiceIcons::isNonAppleMacApp("Linear"));

    // A service with no program of its own waits for its favicon.
    EXPECT_EQ(icons.serviceIcon("notion"), std::nullopt);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return posts == 1; }, 20s)) << "the favicon never arrived";
    EXPECT_EQ(icons.serviceIcon("notion"), "data:image/png;base64," + core::encodeBase64(std::string(300, 'p')));
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, std::vector<std::string> { "notion.so" }) << "nothing is downloaded for a program's service";
}

} // namespace
