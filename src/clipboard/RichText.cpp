#include "clipboard/RichText.h"

#include "clipboard/Regex.h"

#include "core/Log.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace clipboard {

namespace {

icu::UnicodeString fromUTF8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// One of the fixed expressions, compiled once; one that does not compile
// is logged and leaves texts as they are.
Regex expression(const char* source)
{
    auto compiled = makeRegex(source);
    if (!compiled.has_value()) {
        core::logLine("RichText: " + compiled.error().message());
        return Regex();
    }
    return std::move(compiled).value();
}

const Regex& bold()
{
    static const Regex compiled = expression(R"(\*\*(.+?)\*\*)");
    return compiled;
}

const Regex& italic()
{
    static const Regex compiled = expression(R"((?<![\w*])\*(?!\s)(.+?)\*(?!\w))");
    return compiled;
}

const Regex& code()
{
    static const Regex compiled = expression(R"(`([^`]+)`)");
    return compiled;
}

const Regex& bulletLine()
{
    static const Regex compiled = expression(R"(^\s*[-•*]\s+)");
    return compiled;
}

const Regex& numberedLine()
{
    static const Regex compiled = expression(R"(^\s*\d+[.)]\s+)");
    return compiled;
}

const Regex& headerLine()
{
    static const Regex compiled = expression(R"(^#{1,3}\s+)");
    return compiled;
}

const Regex& headerMarks()
{
    static const Regex compiled = expression(R"((?m)^#{1,3}\s+)");
    return compiled;
}

const Regex& bulletMarks()
{
    static const Regex compiled = expression(R"((?m)^\s*[*•]\s+)");
    return compiled;
}

std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> split(const std::string& text, std::string_view separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string listHTML(const std::vector<std::string>& lines, const Regex& mark, const char* tag)
{
    std::string items;
    for (const auto& line : lines)
        items += "<li>" + RichText::inlineMarkdownToHTML(mark.withoutMatch(line)) + "</li>";
    return std::string("<") + tag + ">" + items + "</" + tag + ">";
}

std::string blockHTML(const std::string& block)
{
    std::vector<std::string> lines;
    for (auto& line : split(block, "\n"))
        if (!line.empty())
            lines.push_back(std::move(line));
    if (lines.empty())
        return {};
    auto all = [&lines](const Regex& expression) {
        for (const auto& line : lines)
            if (!expression.matches(line))
                return false;
        return true;
    };
    if (all(bulletLine()))
        return listHTML(lines, bulletLine(), "ul");
    if (all(numberedLine()))
        return listHTML(lines, numberedLine(), "ol");
    if (lines.size() == 1) {
        if (auto marks = headerLine().firstMatch(lines[0])) {
            auto level = std::to_string(std::count(marks->begin(), marks->end(), '#'));
            auto text = RichText::inlineMarkdownToHTML(lines[0].substr(marks->size()));
            return "<h" + level + ">" + text + "</h" + level + ">";
        }
    }
    std::string paragraph;
    for (size_t i = 0; i < lines.size(); ++i)
        paragraph += (i ? "<br>" : "") + RichText::inlineMarkdownToHTML(lines[i]);
    return "<p>" + paragraph + "</p>";
}

// The parsed fragment, read as UTF-8 and never fetching anything.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

Document parseHTML(const std::string& html)
{
    if (html.empty())
        return {};
    int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    return Document(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
}

bool named(const xmlNode* node, const char* name)
{
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool namedAny(const xmlNode* node, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (named(node, name))
            return true;
    return false;
}

bool isHidden(const xmlNode* node)
{
    return namedAny(node, { "head", "script", "style", "title" });
}

bool isBlock(const xmlNode* node)
{
    return namedAny(node, { "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "pre", "tr",
        "table", "section", "article", "header", "footer", "hr" });
}

const char* contentOf(const xmlNode* node)
{
    return node->content ? reinterpret_cast<const char*>(node->content) : "";
}

// Plain text of the fragment: white space runs read as one space, blocks and
// breaks start new lines.
class PlainWriter {
public:
    void walk(const xmlNode* node, bool preformatted)
    {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                text(contentOf(node), preformatted);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE || isHidden(node))
                continue;
            if (named(node, "br")) {
                m_out += '\n';
                m_pendingSpace = false;
                continue;
            }
            bool block = isBlock(node);
            if (block)
                newLine();
            if (named(node, "li"))
                m_out += listMark(node);
            bool list = namedAny(node, { "ul", "ol" });
            if (list)
                m_numbers.push_back(named(node, "ol") ? 1 : 0);
            walk(node->children, preformatted || named(node, "pre"));
            if (list)
                m_numbers.pop_back();
            if (block)
                newLine();
        }
    }

    std::string result() const
    {
        auto begin = m_out.find_first_not_of('\n');
        if (begin == std::string::npos)
            return {};
        auto end = m_out.find_last_not_of('\n');
        return m_out.substr(begin, end - begin + 1);
    }

private:
    std::string listMark(const xmlNode*)
    {
        if (m_numbers.empty() || m_numbers.back() == 0)
            return "• ";
        return std::to_string(m_numbers.back()++) + ". ";
    }

    void newLine()
    {
        m_pendingSpace = false;
        if (!m_out.empty() && m_out.back() != '\n')
            m_out += '\n';
    }

    void text(const char* content, bool preformatted)
    {
        if (preformatted) {
            m_out += content;
            return;
        }
        for (const char* c = content; *c; ++c) {
            if (std::strchr(" \t\r\n\f", *c)) {
                m_pendingSpace = true;
                continue;
            }
            if (m_pendingSpace && !m_out.empty() && m_out.back() != '\n')
                m_out += ' ';
            m_pendingSpace = false;
            m_out += *c;
        }
    }

    std::string m_out;
    bool m_pendingSpace = false;
    std::vector<int> m_numbers; // 0 for a bullet list, else the next number
};

// RTF of the fragment, in Helvetica with Courier for code.
class RTFWriter {
public:
    void walk(const xmlNode* node)
    {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                text(contentOf(node));
                continue;
            }
            if (node->type != XML_ELEMENT_NODE || isHidden(node))
                continue;
            element(node);
        }
    }

    std::string result() const
    {
        return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier;}}\n\\f0\\fs24 "
            + m_out + "}";
    }

private:
    void element(const xmlNode* node)
    {
        if (named(node, "br")) {
            m_out += "\\line ";
            m_pendingSpace = false;
            return;
        }
        for (auto [tag, size] : { std::pair { "h1", 36 }, { "h2", 30 }, { "h3", 26 } }) {
            if (named(node, tag)) {
                paragraphBreak();
                group(std::string("\\b\\fs") + std::to_string(size) + " ", node);
                paragraphEnd();
                return;
            }
        }
        if (namedAny(node, { "b", "strong" }))
            return group("\\b ", node);
        if (namedAny(node, { "i", "em" }))
            return group("\\i ", node);
        if (namedAny(node, { "code", "tt", "pre" }))
            return group("\\f1 ", node);
        if (namedAny(node, { "ul", "ol" })) {
            paragraphBreak();
            m_numbers.push_back(named(node, "ol") ? 1 : 0);
            walk(node->children);
            m_numbers.pop_back();
            return;
        }
        if (named(node, "li")) {
            paragraphBreak();
            if (m_numbers.empty() || m_numbers.back() == 0)
                m_out += "\\bullet\\tab ";
            else
                m_out += std::to_string(m_numbers.back()++) + ".\\tab ";
            walk(node->children);
            paragraphEnd();
            return;
        }
        bool block = isBlock(node);
        if (block)
            paragraphBreak();
        walk(node->children);
        if (block)
            paragraphEnd();
    }

    void group(const std::string& controls, const xmlNode* node)
    {
        // A space before the group stays outside it.
        if (m_pendingSpace && m_openParagraph)
            m_out += ' ';
        m_pendingSpace = false;
        m_out += "{" + controls;
        walk(node->children);
        m_out += "}";
    }

    // Text before the block ends its own paragraph first.
    void paragraphBreak()
    {
        if (m_openParagraph)
            paragraphEnd();
    }

    void paragraphEnd()
    {
        m_out += "\\par\n";
        m_openParagraph = false;
        m_pendingSpace = false;
    }

    void text(const char* content)
    {
        auto unicode = fromUTF8(content);
        for (int32_t i = 0; i < unicode.length(); ++i) {
            char16_t unit = unicode.charAt(i);
            if (unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n' || unit == '\f') {
                m_pendingSpace = true;
                continue;
            }
            if (m_pendingSpace && m_openParagraph)
                m_out += ' ';
            m_pendingSpace = false;
            m_openParagraph = true;
            if (unit == '\\' || unit == '{' || unit == '}') {
                m_out += '\\';
                m_out += static_cast<char>(unit);
            } else if (unit < 0x80) {
                m_out += static_cast<char>(unit);
            } else {
                // Signed 16-bit units; surrogate pairs as two.
                m_out += "\\u" + std::to_string(static_cast<std::int16_t>(unit)) + "?";
            }
        }
    }

    std::string m_out;
    bool m_pendingSpace = false;
    bool m_openParagraph = false;
    std::vector<int> m_numbers;
};

} // namespace

std::string RichText::inlineMarkdownToHTML(const std::string& line)
{
    auto html = replaced(line, "&", "&amp;");
    html = replaced(std::move(html), "<", "&lt;");
    html = replaced(std::move(html), ">", "&gt;");
    html = bold().replaceAll(html, "<b>$1</b>");
    html = italic().replaceAll(html, "<i>$1</i>");
    return code().replaceAll(html, "<code>$1</code>");
}

std::string RichText::markdownToHTML(const std::string& markdown)
{
    std::string html = "<meta charset=\"utf-8\">";
    for (const auto& block : split(markdown, "\n\n"))
        html += blockHTML(block);
    return html;
}

std::string RichText::markdownToPlainText(const std::string& markdown)
{
    auto text = bold().replaceAll(markdown, "$1");
    text = italic().replaceAll(text, "$1");
    text = code().replaceAll(text, "$1");
    text = headerMarks().replaceAll(text, "");
    return bulletMarks().replaceAll(text, "- ");
}

std::string RichText::htmlToPlainText(const std::string& html)
{
    auto document = parseHTML(html);
    if (!document)
        return html;
    PlainWriter writer;
    writer.walk(document->children, false);
    auto text = writer.result();
    return text.empty() ? html : text;
}

std::optional<std::string> RichText::htmlToRTF(const std::string& html)
{
    auto document = parseHTML(html);
    if (!document)
        return std::nullopt;
    RTFWriter writer;
    writer.walk(document->children);
    return writer.result();
}

} // namespace clipboard
