#pragma once

#include "core/NotificationCenter.h"
#include "platform/SearchFieldRules.h"

namespace clipboard {

// The clipboard search language for a native search field: "#" words blue
// and "@" words green in the program's theme, and the completion of a "#"
// type word. The colours change with the theme.
class SearchFieldQueryRules final : public platform::SearchFieldRules {
public:
    SearchFieldQueryRules();
    ~SearchFieldQueryRules() override;
    SearchFieldQueryRules(const SearchFieldQueryRules&) = delete;
    SearchFieldQueryRules& operator=(const SearchFieldQueryRules&) = delete;

    // Filter words by their filter, other words by their first character.
    std::vector<MarkedWord> markedWords(const std::string& text) const override;
    // The last of the blank-separated parts, when it is a "#" word being typed.
    std::optional<Completion> completionFor(const std::string& text) const override;
    std::string acceptedText(const std::string& text, const Completion& completion) const override;
    Colors colors() const override;

private:
    core::ObserverToken m_themeObserver = 0;
};

} // namespace clipboard
