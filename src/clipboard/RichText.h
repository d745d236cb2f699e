#pragma once

#include <optional>
#include <string>

namespace clipboard {

// The forms of formatted text that go on the clipboard: a light markdown
// (paragraphs, line breaks, three levels of headers, bullet and numbered
// lists, bold, italic, inline code) as an HTML fragment or without its marks,
// the text of an HTML fragment, and RTF of the HTML that markdownToHTML makes.
class RichText {
public:
    RichText() = delete;

    static std::string markdownToHTML(const std::string& markdown);
    static std::string markdownToPlainText(const std::string& markdown);
    // One line escaped for HTML, its bold, italic and code marks as elements.
    static std::string inlineMarkdownToHTML(const std::string& line);
    // The text as a reader of the HTML shows it: blocks and <br> on lines of
    // their own, list items with a bullet or their number. The input itself
    // when it reads as no HTML or as no text. Never reaches the network.
    static std::string htmlToPlainText(const std::string& html);
    // RTF of the HTML: paragraphs, line breaks, headers, lists, bold, italic
    // and code; other elements give their text. None when it reads as no HTML.
    static std::optional<std::string> htmlToRTF(const std::string& html);
};

} // namespace clipboard
