#include "host/EditingWebView.h"

#include "platform/WebView.h"

namespace host {

EditingWebView::EditingWebView(std::unique_ptr<platform::WebView> view)
    : m_view(std::move(view))
{
}

EditingWebView::~EditingWebView() = default;

} // namespace host
