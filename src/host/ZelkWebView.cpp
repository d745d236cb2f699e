#include "host/ZelkWebView.h"

#include "core/ConstantTime.h"
#include "host/PageScripts.h"
#include "platform/WebView.h"


#include <utility>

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

namespace {

constexpr std::size_t kUnboundKeysKept = 8;
constexpr std::size_t kEarlierKeysKept = 16;

bool sameKey(const std::string& given, const std::string& known)
{
    return !known.empty() && core::constantTimeEquals(given, known);
}

} // namespace

const std::string& ZelkWebView::renewScriptKey()
{
    m_scriptKey = newPageKey();
    m_unboundKeys.push_back(m_scriptKey);
    if (m_unboundKeys.size() > kUnboundKeysKept)
        m_unboundKeys.erase(m_unboundKeys.begin());
    return m_scriptKey;
}

void ZelkWebView::documentCommitted(ScriptsRan scriptsRan)
{
    documentEnded();
    if (scriptsRan == ScriptsRan::Yes && m_carriesPageScripts)
        m_pageKeys = std::exchange(m_unboundKeys, {});
}

void ZelkWebView::documentEnded()
{
    m_answerParts.clear();
    for (auto& key : m_pageKeys)
        m_earlierKeys.push_back(std::move(key));
    m_pageKeys.clear();
    while (m_earlierKeys.size() > kEarlierKeysKept)
        m_earlierKeys.pop_front();
}

bool ZelkWebView::keyAmong(const std::string& key, const std::vector<std::string>& keys)
{
    bool found = false;
    for (const auto& candidate : keys)
        found = sameKey(key, candidate) || found;
    return found;
}

const std::string& ZelkWebView::pageKey() const
{
    static const std::string none;
    return m_pageKeys.empty() ? none : m_pageKeys.back();
}

bool ZelkWebView::acceptsPageKey(const std::string& key) const
{
    return keyAmong(key, m_pageKeys);
}

bool ZelkWebView::takeKeyMadeAfterCommit(const std::string& key)
{
    if (!m_carriesPageScripts || !keyAmong(key, m_unboundKeys))
        return false;
    for (auto& unbound : std::exchange(m_unboundKeys, {}))
        m_pageKeys.push_back(std::move(unbound));
    return true;
}

std::vector<std::string> ZelkWebView::keysInPlay() const
{
    auto keys = m_pageKeys;
    keys.insert(keys.end(), m_unboundKeys.begin(), m_unboundKeys.end());
    return keys;
}

bool ZelkWebView::heldPageKeyBefore(const std::string& key) const
{
    bool held = false;
    for (const auto& earlier : m_earlierKeys)
        held = sameKey(key, earlier) || held;
    return held;
}

} // namespace host
