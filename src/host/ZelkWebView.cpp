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

void ZelkWebView::documentCommitted(ScriptsRan scriptsRan)
{
    if (scriptsRan == ScriptsRan::Yes && m_carriesPageScripts)
        m_pageKey = m_scriptKey;
    else
        m_pageKey.clear();
}

bool ZelkWebView::acceptsPageKey(const std::string& key) const
{
    if (m_pageKey.empty() || key.size() != m_pageKey.size())
        return false;
    return CRYPTO_memcmp(key.data(), m_pageKey.data(), key.size()) == 0;
}

} // namespace host
