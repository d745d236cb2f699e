#include "host/ZelkWebView.h"

#include "host/PageScripts.h"
#include "platform/WebView.h"

#include <openssl/crypto.h>

namespace host {

ZelkWebView::ZelkWebView(std::unique_ptr<platform::WebView> view)
    : EditingWebView(std::move(view))
{
    setOnlyWhileEditingText(true);
    this->view().onFilesDropped = [this](const std::vector<std::filesystem::path>& files, platform::Point point) {
        if (onFilesDropped)
            onFilesDropped(files, point);
    };
}

ZelkWebView::~ZelkWebView() = default;

const std::string& ZelkWebView::renewScriptKey()
{
    m_scriptKey = newPageKey();
    return m_scriptKey;
}

namespace {

constexpr std::size_t kEarlierKeysKept = 4;

bool sameKey(const std::string& given, const std::string& known)
{
    if (known.empty() || given.size() != known.size())
        return false;
    return CRYPTO_memcmp(given.data(), known.data(), given.size()) == 0;
}

} // namespace

void ZelkWebView::documentCommitted(ScriptsRan scriptsRan)
{
    documentEnded();
    if (scriptsRan == ScriptsRan::Yes && m_carriesPageScripts)
        m_pageKey = m_scriptKey;
}

void ZelkWebView::documentEnded()
{
    if (m_pageKey.empty())
        return;
    m_earlierKeys.push_back(std::move(m_pageKey));
    m_pageKey.clear();
    if (m_earlierKeys.size() > kEarlierKeysKept)
        m_earlierKeys.pop_front();
}

bool ZelkWebView::acceptsPageKey(const std::string& key) const
{
    return sameKey(key, m_pageKey);
}

bool ZelkWebView::heldPageKeyBefore(const std::string& key) const
{
    bool held = false;
    for (const auto& earlier : m_earlierKeys)
        held = sameKey(key, earlier) || held;
    return held;
}

} // namespace host
