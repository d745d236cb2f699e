#include "platform/fake/FakePasteboard.h"

#include <utility>

namespace platform::fake {

void FakePasteboard::read(ReadCompletion completion)
{
    if (m_contents.concealed) {
        PasteboardContents concealed;
        concealed.types = m_contents.types;
        concealed.concealed = true;
        completion(std::move(concealed));
        return;
    }
    completion(m_contents);
}

void FakePasteboard::clear()
{
    ++m_changeCount;
    m_contents = {};
}

void FakePasteboard::writeText(const std::string& text)
{
    ++m_changeCount;
    m_contents = {};
    m_contents.types = { "UTF8_STRING", "text/plain;charset=utf-8" };
    m_contents.text = text;
}

void FakePasteboard::writeImage(const std::string& png)
{
    ++m_changeCount;
    m_contents = {};
    m_contents.types = { "image/png" };
    m_contents.png = png;
}

void FakePasteboard::writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain)
{
    ++m_changeCount;
    m_contents = {};
    m_contents.types = { "text/html" };
    if (rtf)
        m_contents.types.push_back("text/rtf");
    m_contents.types.insert(m_contents.types.end(), { "UTF8_STRING", "text/plain;charset=utf-8" });
    m_contents.html = html;
    m_contents.rtf = rtf;
    m_contents.text = plain;
}

void FakePasteboard::copyElsewhere(PasteboardContents contents)
{
    ++m_changeCount;
    contents.concealed = anyType(contents.types, isConcealedType);
    m_contents = std::move(contents);
}

} // namespace platform::fake
