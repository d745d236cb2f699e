#include "clipboard/SearchFieldQueryRules.h"
#include "integration/DesktopFixture.h"
#include "platform/gtk/HighlightedSearchField.h"
#include "registry/ThemeManager.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using platform::gtk::HighlightedSearchField;

// The text colour of the entry's attributes over exactly [start, end), as 0xRRGGBB.
std::optional<std::uint32_t> foregroundOver(GtkWidget* entry, unsigned start, unsigned end)
{
    PangoAttrList* list = gtk_entry_get_attributes(GTK_ENTRY(entry));
    if (!list)
        return std::nullopt;
    std::optional<std::uint32_t> found;
    GSList* attributes = pango_attr_list_get_attributes(list);
    for (GSList* item = attributes; item; item = item->next) {
        auto* attribute = static_cast<PangoAttribute*>(item->data);
        if (attribute->klass->type == PANGO_ATTR_FOREGROUND && attribute->start_index == start && attribute->end_index == end) {
            const auto& color = reinterpret_cast<PangoAttrColor*>(attribute)->color;
            found = (color.red >> 8) << 16 | (color.green >> 8) << 8 | (color.blue >> 8);
        }
    }
    g_slist_free_full(attributes, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return found;
}

// A window with the search field and an entry after it, on the desktop with the keyboard.
struct SearchFieldTest : testing::Test, test::DesktopEnvironment {
    SearchFieldTest()
        : DesktopEnvironment("app.zelkai.SearchFieldTest",
            R"({"CFBundleIdentifier":"app.zelkai.SearchFieldTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        registry::ThemeManager::shared().selectTheme(registry::Theme::Light);
        rules.emplace();
        field.emplace(*rules);
        field->onTextChanged = [this](const std::string& text) { changes.push_back(text); };
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 360, 80);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        gtk_box_pack_start(GTK_BOX(box), field->widget(), FALSE, FALSE, 0);
        next = gtk_entry_new();
        gtk_box_pack_start(GTK_BOX(box), next, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(field->entry());
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return gtk_window_is_active(GTK_WINDOW(window)) && gtk_widget_has_focus(field->entry());
        }, 20s)) << "the window never took the keyboard";
    }

    void TearDown() override
    {
        field.reset();
        if (window)
            gtk_widget_destroy(window);
    }

    bool textBecomes(const std::string& text)
    {
        return test::runMainLoopUntil([&] { return field->text() == text; }, 20s);
    }

    std::optional<clipboard::SearchFieldQueryRules> rules;
    std::optional<HighlightedSearchField> field;
    GtkWidget* window = nullptr;
    GtkWidget* next = nullptr;
    std::vector<std::string> changes;
};

TEST_F(SearchFieldTest, ATypeWordIsCompletedWithTabAndColouredAsAFilter)
{
    GtkWidget* entry = field->entry();
    ASSERT_TRUE(test::xdotool({ "type", "--delay", "40", "#im" }));
    ASSERT_TRUE(textBecomes("#im")) << field->text();
    ASSERT_TRUE(field->currentSuggestion());
    EXPECT_EQ(field->currentSuggestion()->completion, "age");
    EXPECT_EQ(changes, (std::vector<std::string> { "#", "#i", "#im" }));
    EXPECT_EQ(foregroundOver(entry, 0, 3), 0x2563EBu) << "an unfinished #word is blue too";

    // The grey "age" stands right after the typed text.
    GtkWidget* label = nullptr;
    auto* overlayChildren = gtk_container_get_children(GTK_CONTAINER(field->widget()));
    for (GList* child = overlayChildren; child; child = child->next)
        if (GTK_IS_LABEL(child->data))
            label = GTK_WIDGET(child->data);
    g_list_free(overlayChildren);
    ASSERT_TRUE(label);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_get_mapped(label); }, 10s)) << "the completion is not shown";
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "age");
    int layoutX = 0, layoutY = 0;
    gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &layoutX, &layoutY);
    PangoRectangle typed {};
    pango_layout_get_pixel_extents(gtk_entry_get_layout(GTK_ENTRY(entry)), nullptr, &typed);
    int placedX = -1, placedY = -1;
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        gtk_widget_translate_coordinates(label, field->widget(), 0, 0, &placedX, &placedY);
        return placedX == layoutX + typed.x + typed.width;
    }, 10s)) << placedX << ", the text ends at " << layoutX + typed.x + typed.width;

    changes.clear();
    ASSERT_TRUE(test::xdotool({ "key", "Tab" }));
    ASSERT_TRUE(textBecomes("#image ")) << field->text();
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 7) << "the caret goes to the end";
    EXPECT_TRUE(gtk_widget_has_focus(entry)) << "Tab with a completion does not move the keyboard";
    EXPECT_EQ(changes, std::vector<std::string> { "#image " });
    EXPECT_FALSE(field->currentSuggestion());
    EXPECT_FALSE(gtk_widget_get_visible(label));
    EXPECT_EQ(foregroundOver(entry, 0, 6), 0x2563EBu);

    // "@" words are green whatever they say; Shift+Tab accepts as well.
    ASSERT_TRUE(test::xdotool({ "type", "--delay", "40", "@anything #c" }));
    ASSERT_TRUE(textBecomes("#image @anything #c")) << field->text();
    EXPECT_EQ(foregroundOver(entry, 7, 16), 0x059669u);
    ASSERT_TRUE(field->currentSuggestion());
    EXPECT_EQ(field->currentSuggestion()->completion, "olor");
    ASSERT_TRUE(test::xdotool({ "key", "shift+Tab" }));
    ASSERT_TRUE(textBecomes("#image @anything #color ")) << field->text();
    EXPECT_EQ(foregroundOver(entry, 17, 23), 0x2563EBu);

    // Ctrl+A selects everything.
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+a" }));
    int start = -1, end = -1;
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        return gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end) && start == 0 && end == 24;
    }, 10s)) << start << " " << end;

    // The theme's dark colours come at once.
    registry::ThemeManager::shared().selectTheme(registry::Theme::Dark);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return foregroundOver(entry, 0, 6) == 0x60A5FAu; }, 10s));
    EXPECT_EQ(foregroundOver(entry, 7, 16), 0x34D399u);

    // Without a completion Tab moves the keyboard on.
    ASSERT_TRUE(test::xdotool({ "key", "End", "Tab" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_has_focus(next); }, 10s)) << "Tab stayed in the field";
    EXPECT_EQ(field->text(), "#image @anything #color ");
}

} // namespace
