#pragma once

#include "platform/SearchFieldRules.h"

#include <functional>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// A one-line entry for a search query: the rules' "#" and "@" words are
// coloured in place as they are typed, a grey completion follows a word
// being typed, Tab (with any modifiers) accepts it and Ctrl+A selects all.
// It restyles when the rules' colours or the toolkit's style change. Where it
// sits is the creator's choice: `widget()` is what to place.
class HighlightedSearchField {
public:
    explicit HighlightedSearchField(SearchFieldRules& rules);
    ~HighlightedSearchField();
    HighlightedSearchField(const HighlightedSearchField&) = delete;
    HighlightedSearchField& operator=(const HighlightedSearchField&) = delete;

    // The entry with its completion label over it.
    GtkWidget* widget() const { return m_overlay; }
    GtkWidget* entry() const { return m_entry; }

    std::string text() const;
    // The completion on show, if any.
    const std::optional<SearchFieldRules::Completion>& currentSuggestion() const { return m_suggestion; }

    // Called after each change of the text by typing or by accepting a completion.
    std::function<void(const std::string&)> onTextChanged;

    // Restyles the text and the completion (the colours may have changed).
    void updateHighlighting();
    // Finishes the last word with the completion on show; false when there is none.
    bool acceptSuggestion();

private:
    // The toolkit's signal handlers.
    struct Signals;
    friend struct Signals;

    void textDidChange();
    void updateSuggestion();
    void clearSuggestion();
    void updateSuggestionColor();

    SearchFieldRules& m_rules;
    GtkWidget* m_overlay = nullptr;
    GtkWidget* m_entry = nullptr;
    GtkWidget* m_suggestionLabel = nullptr;
    std::optional<SearchFieldRules::Completion> m_suggestion;
    // True while the field sets its own text or styles.
    bool m_isUpdatingHighlight = false;
};

} // namespace platform::gtk
