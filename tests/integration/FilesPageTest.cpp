#include "bridge/BridgeDispatcher.h"
#include "files/FilesFamily.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/gtk/GtkWindowBackend.h"

#include <fstream>
#include <memory>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

GtkWidget* openFileChooser()
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(windows);
    return found;
}

std::string currentFolder(GtkWidget* chooser)
{
    char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    std::string text = folder ? folder : "";
    g_free(folder);
    return text;
}

struct FilesPageTest : testing::Test, test::DesktopEnvironment {
    FilesPageTest()
        : DesktopEnvironment("app.zelkai.FilesTest", R"({"CFBundleIdentifier":"app.zelkai.FilesTest","CFBundleDisplayName":"ZelkAI","CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}]})")
    {
        kind.id = "notes";
        bridge::installBridge();
        files::installFilesFamily(bridge::BridgeDispatcher::shared());
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    registry::ZelkAIApps::Kind kind;
};

TEST_F(FilesPageTest, AnAppListsAndReadsAFolderThePersonAllowsInARealChooser)
{
    auto downloads = home.home() / "Downloads";
    std::filesystem::create_directories(downloads / "sub");
    std::ofstream(downloads / "note.txt") << "from the chooser";
    auto folder = home.path() / "apps" / "notes";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.json") << R"({"name":"Notes"})";
    std::ofstream(folder / "index.html") << R"HTML(<!doctype html><html><body><script>
window.pick = async () => {
  const folder = await zelk.files.allowFolder({ suggest: 'downloads' });
  const entries = await zelk.files.list(folder.id);
  const note = entries.find(entry => entry.name === 'note.txt');
  return { folder, names: entries.map(entry => entry.name).sort(), text: await zelk.files.read(note.id),
    folders: (await zelk.files.folders()).map(entry => entry.id) };
};
zelk.ready();
</script></body></html>)HTML";

    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << nlohmann::json(controller.jsErrors()).dump();
    controller.window().show();

    // Shared with the completion: an answer after a failed wait lands there.
    auto answer = std::make_shared<std::optional<std::string>>();
    controller.webView().view().callAsyncFunction("return JSON.stringify(await window.pick());", "{}",
        [answer](core::Result<std::string> result) { *answer = result.has_value() ? result.value() : "failed: " + result.error().message(); });

    ASSERT_TRUE(test::runMainLoopUntil([] { return openFileChooser() != nullptr; }, 20s)) << "no chooser opened";
    GtkWidget* chooser = openFileChooser();
    auto& window = dynamic_cast<platform::gtk::GtkWindowBackend&>(controller.window());
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window.widget()));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    GtkWidget* allow = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(allow, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(allow)), "Allow");
    GtkWidget* message = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(chooser));
    ASSERT_TRUE(message && GTK_IS_LABEL(message));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(message)), "Notes will see and change what's in this folder.");

    // The chooser opens at the suggested folder; the person confirms it.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return currentFolder(chooser) == downloads.string(); }, 20s)) << currentFolder(chooser);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);

    ASSERT_TRUE(test::runMainLoopUntil([&] { return answer->has_value(); }, 20s));
    auto result = nlohmann::json::parse(nlohmann::json::parse(**answer).get<std::string>());
    EXPECT_EQ(result["folder"]["name"], "Downloads");
    EXPECT_EQ(result["folder"]["folder"], true);
    EXPECT_EQ(result["names"], nlohmann::json::array({ "note.txt", "sub" }));
    EXPECT_EQ(result["text"], "from the chooser");
    EXPECT_EQ(result["folders"], nlohmann::json::array({ result["folder"]["id"] }));
    EXPECT_EQ(openFileChooser(), nullptr);
}

} // namespace
