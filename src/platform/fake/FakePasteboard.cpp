#include "platform/fake/FakePasteboard.h"

#include <algorithm>
#include <utility>

namespace platform::fake {

namespace {

// Each handler there when the change came, even when one removes another.
void notifyChanged(const std::map<int, Pasteboard::ChangeHandler>& handlers)
{
    std::vector<int> ids;
    for (const auto& entry : handlers)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto handler = handlers.find(id);
        if (handler != handlers.end())
            handler->second();
    }
}

} // namespace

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

void FakePasteboard::readData(const std::string& type, DataCompletion completion)
{
    const auto& types = m_contents.types;
    if (m_contents.concealed || std::find(types.begin(), types.end(), type) == types.end()) {
        completion(std::nullopt);
        return;
    }
    if (type == "image/png")
        completion(m_contents.png);
    else if (type == kGifType)
        completion(m_contents.gif);
    else if (type == "text/html")
        completion(m_contents.html);
    else if (type == "text/rtf")
        completion(m_contents.rtf);
    else if (auto page = m_contents.sourcePages.find(type); page != m_contents.sourcePages.end())
        completion(page->second);
    else
        completion(m_contents.text);
}

void FakePasteboard::clear()
{
    ++m_changeCount;
    m_contents = {};
    m_ownContent = true;
    m_owner.reset();
}

void FakePasteboard::writeText(const std::string& text)
{
    clear();
    m_contents.types = { "UTF8_STRING", "text/plain;charset=utf-8" };
    m_contents.text = text;
}

void FakePasteboard::writeImage(const std::string& png)
{
    clear();
    m_contents.types = { "image/png" };
    m_contents.png = png;
}

void FakePasteboard::writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain)
{
    clear();
    m_contents.types = { "text/html" };
    if (rtf)
        m_contents.types.push_back("text/rtf");
    m_contents.types.insert(m_contents.types.end(), { "UTF8_STRING", "text/plain;charset=utf-8" });
    m_contents.html = html;
    m_contents.rtf = rtf;
    m_contents.text = plain;
}

void FakePasteboard::writeFiles(const std::vector<std::filesystem::path>& files)
{
    clear();
    m_contents.types = { kURIListType, kGnomeCopiedFilesType };
    m_contents.files = files;
}

void FakePasteboard::writeGif(const std::string& gif)
{
    clear();
    // The fake decodes nothing: the picture types carry the same bytes.
    m_contents.types = { kGifType, "image/png" };
    m_contents.gif = gif;
    m_contents.png = gif;
}

PasteboardContents FakePasteboard::pasteElsewhere()
{
    auto contents = m_contents;
    if (m_ownContent && m_served)
        m_served();
    return contents;
}

void FakePasteboard::copyElsewhere(PasteboardContents contents, std::optional<PasteboardOwner> owner)
{
    ++m_changeCount;
    m_ownContent = false;
    contents.concealed = anyType(contents.types, isConcealedType);
    m_contents = std::move(contents);
    m_owner = std::move(owner);
    notifyChanged(m_changed);
}

int FakePasteboard::addChangeHandler(ChangeHandler handler)
{
    m_changed.emplace(++m_lastHandler, std::move(handler));
    return m_lastHandler;
}

} // namespace platform::fake
