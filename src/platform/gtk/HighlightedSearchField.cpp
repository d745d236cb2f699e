#include "platform/gtk/HighlightedSearchField.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform::gtk {

namespace {

constexpr int kCompletionGap = 3;

guint16 channel(std::uint32_t rgba, int shift)
{
    return static_cast<guint16>(((rgba >> shift) & 0xff) * 257);
}

void addColor(PangoAttrList* list, std::uint32_t rgba, bool background, size_t start, size_t end)
{
    PangoAttribute* color = background ? pango_attr_background_new(channel(rgba, 24), channel(rgba, 16), channel(rgba, 8))
                                       : pango_attr_foreground_new(channel(rgba, 24), channel(rgba, 16), channel(rgba, 8));
    PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel(rgba, 0))
                                       : pango_attr_foreground_alpha_new(channel(rgba, 0));
    for (auto* attribute : { color, alpha }) {
        attribute->start_index = static_cast<guint>(start);
        attribute->end_index = static_cast<guint>(end);
        pango_attr_list_insert(list, attribute);
    }
}

} // namespace

struct HighlightedSearchField::Signals {
    static void changed(GtkEditable*, gpointer data) noexcept { static_cast<HighlightedSearchField*>(data)->textDidChange(); }

    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data) noexcept
    {
        auto* field = static_cast<HighlightedSearchField*>(data);
        // Tab accepts the completion whatever the modifiers (Shift gives ISO_Left_Tab).
        bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab || event->keyval == GDK_KEY_KP_Tab;
        if (tab)
            return field->acceptSuggestion();
        auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
        if (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A)) {
            gtk_editable_select_region(GTK_EDITABLE(field->m_entry), 0, -1);
            return TRUE;
        }
        return FALSE;
    }

    // The completion stands right after the text, centred in the entry's height.
    static gboolean placeLabel(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data) noexcept
    {
        auto* field = static_cast<HighlightedSearchField*>(data);
        if (child != field->m_suggestionLabel || !field->m_suggestion)
            return FALSE;
        int offsetX = 0, offsetY = 0;
        gtk_entry_get_layout_offsets(GTK_ENTRY(field->m_entry), &offsetX, &offsetY);
        PangoRectangle logical {};
        pango_layout_get_pixel_extents(gtk_entry_get_layout(GTK_ENTRY(field->m_entry)), nullptr, &logical);
        int fieldWidth = gtk_widget_get_allocated_width(field->m_overlay);
        int fieldHeight = gtk_widget_get_allocated_height(field->m_overlay);
        int natural = 0, naturalHeight = 0;
        gtk_widget_get_preferred_width(child, nullptr, &natural);
        gtk_widget_get_preferred_height(child, nullptr, &naturalHeight);
        allocation->x = offsetX + logical.x + logical.width;
        allocation->width = std::max(0, std::min(natural, fieldWidth - allocation->x - kCompletionGap));
        allocation->height = naturalHeight;
        allocation->y = std::max(0, (fieldHeight - naturalHeight) / 2);
        return TRUE;
    }

    static void styleUpdated(GtkWidget*, gpointer data) noexcept
    {
        auto* field = static_cast<HighlightedSearchField*>(data);
        if (!field->m_isUpdatingHighlight)
            field->updateHighlighting();
    }
};

HighlightedSearchField::HighlightedSearchField(SearchFieldRules& rules)
    : m_rules(rules)
{
    m_overlay = gtk_overlay_new();
    g_object_ref_sink(m_overlay);
    // All three stay valid until the field goes, even when their window went first.
    m_entry = GTK_WIDGET(g_object_ref_sink(gtk_entry_new()));
    gtk_container_add(GTK_CONTAINER(m_overlay), m_entry);
    m_suggestionLabel = GTK_WIDGET(g_object_ref_sink(gtk_label_new("")));
    gtk_label_set_selectable(GTK_LABEL(m_suggestionLabel), FALSE);
    gtk_label_set_xalign(GTK_LABEL(m_suggestionLabel), 0);
    gtk_label_set_ellipsize(GTK_LABEL(m_suggestionLabel), PANGO_ELLIPSIZE_NONE);
    gtk_widget_set_no_show_all(m_suggestionLabel, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), m_suggestionLabel);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(m_overlay), m_suggestionLabel, TRUE);
    gtk_widget_show(m_entry);
    gtk_widget_show(m_overlay);

    g_signal_connect(m_entry, "changed", G_CALLBACK(Signals::changed), this);
    g_signal_connect(m_entry, "key-press-event", G_CALLBACK(Signals::keyPressed), this);
    g_signal_connect(m_entry, "style-updated", G_CALLBACK(Signals::styleUpdated), this);
    g_signal_connect(m_overlay, "get-child-position", G_CALLBACK(Signals::placeLabel), this);
    m_rules.onColorsChange = [this] { updateHighlighting(); };
}

HighlightedSearchField::~HighlightedSearchField()
{
    m_rules.onColorsChange = nullptr;
    g_signal_handlers_disconnect_by_data(m_entry, this);
    g_signal_handlers_disconnect_by_data(m_overlay, this);
    gtk_widget_destroy(m_overlay);
    g_object_unref(m_suggestionLabel);
    g_object_unref(m_entry);
    g_object_unref(m_overlay);
}

std::string HighlightedSearchField::text() const
{
    return gtk_entry_get_text(GTK_ENTRY(m_entry));
}

void HighlightedSearchField::textDidChange()
{
    if (m_isUpdatingHighlight)
        return;
    updateHighlighting();
    updateSuggestion();
    if (onTextChanged)
        onTextChanged(text());
}

void HighlightedSearchField::updateHighlighting()
{
    if (m_isUpdatingHighlight)
        return;
    m_isUpdatingHighlight = true;
    auto current = text();
    auto colors = m_rules.colors();
    PangoAttrList* list = pango_attr_list_new();
    if (!current.empty()) {
        addColor(list, colors.text, false, 0, current.size());
        for (const auto& word : m_rules.markedWords(current)) {
            bool source = word.mark == SearchFieldRules::Mark::Source;
            addColor(list, source ? colors.sourceText : colors.filterText, false, word.start, word.end);
            addColor(list, source ? colors.sourceBackground : colors.filterBackground, true, word.start, word.end);
        }
    }
    // Attributes leave the text and the caret as they are.
    gtk_entry_set_attributes(GTK_ENTRY(m_entry), list);
    pango_attr_list_unref(list);
    if (current.empty())
        clearSuggestion();
    updateSuggestionColor();
    m_isUpdatingHighlight = false;
}

void HighlightedSearchField::updateSuggestion()
{
    auto suggestion = m_rules.completionFor(text());
    if (!suggestion) {
        clearSuggestion();
        return;
    }
    m_suggestion = std::move(suggestion);
    updateSuggestionColor();
    gtk_label_set_text(GTK_LABEL(m_suggestionLabel), m_suggestion->completion.c_str());
    gtk_widget_show(m_suggestionLabel);
    gtk_widget_queue_resize(m_suggestionLabel);
}

void HighlightedSearchField::clearSuggestion()
{
    m_suggestion.reset();
    gtk_widget_hide(m_suggestionLabel);
    gtk_label_set_text(GTK_LABEL(m_suggestionLabel), "");
}

void HighlightedSearchField::updateSuggestionColor()
{
    PangoAttrList* list = pango_attr_list_new();
    addColor(list, m_rules.colors().completion, false, 0, G_MAXUINT);
    gtk_label_set_attributes(GTK_LABEL(m_suggestionLabel), list);
    pango_attr_list_unref(list);
}

bool HighlightedSearchField::acceptSuggestion()
{
    if (!m_suggestion || !gtk_widget_has_focus(m_entry))
        return false;
    auto accepted = m_rules.acceptedText(text(), *m_suggestion);
    // The entry's own "changed" still goes out to every other listener.
    m_isUpdatingHighlight = true;
    gtk_entry_set_text(GTK_ENTRY(m_entry), accepted.c_str());
    m_isUpdatingHighlight = false;
    clearSuggestion();
    updateHighlighting();
    gtk_editable_set_position(GTK_EDITABLE(m_entry), -1);
    if (onTextChanged)
        onTextChanged(accepted);
    return true;
}

} // namespace platform::gtk
