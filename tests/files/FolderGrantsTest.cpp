#include "files/FolderGrants.h"

#include "files/FilesCallFixture.h"

namespace {

using test::FilesFamilyTest;
namespace fs = std::filesystem;

using FolderGrantsTest = FilesFamilyTest;

TEST_F(FolderGrantsTest, APickedFolderIsHandedOnAndGrantedOnlyWhenAllowed)
{
    fs::create_directories(home() / "Documents");
    std::vector<std::optional<fs::path>> picked;
    auto record = [&picked](std::optional<fs::path> folder) { picked.push_back(std::move(folder)); };

    files::pickFolderForApp("documents", *controller, record);
    EXPECT_EQ(panels().showing().kind, platform::FilePanelKind::ChooseFolder);
    EXPECT_EQ(panels().showing().startFolder, home() / "Documents");
    panels().cancel();
    files::pickFolderForApp(std::nullopt, *controller, record);
    EXPECT_EQ(panels().showing().startFolder, std::nullopt);
    panels().choose({ downloads() });
    EXPECT_EQ(picked, (std::vector<std::optional<fs::path>> { std::nullopt, downloads() }));
    // Picking grants nothing by itself.
    EXPECT_TRUE(handles.readAllowedFolders().empty());
    EXPECT_EQ(host::ExperienceSettings("sample").appSetting("files"), std::nullopt);

    files::allowFolder(*controller, downloads());
    EXPECT_EQ(handles.readAllowedFolders().size(), 1u);
    EXPECT_EQ(host::ExperienceSettings("sample").appSetting("files"), "on");
}

} // namespace
