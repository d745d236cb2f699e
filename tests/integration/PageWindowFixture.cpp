#include "integration/PageWindowFixture.h"

#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/gtk/GtkWindowBackend.h"

#include <gtest/gtest.h>

namespace test {

namespace {

constexpr const char* kPageErrors = R"JS(
window.addEventListener('error', (e) => window.webkit.messageHandlers.pageError.postMessage(String(e.message) + ' at line ' + e.lineno));
window.addEventListener('unhandledrejection', (e) => window.webkit.messageHandlers.pageError.postMessage('rejected: ' + String(e.reason)));
)JS";

} // namespace

PageWindow::PageWindow(platform::WebViewFactory& webViews, const platform::Rect& frame, const std::string& handler)
    : m_view(webViews.createWebView())
    , m_window(std::make_unique<platform::gtk::GtkWindowBackend>())
{
    m_window->setContent(*m_view);
    m_window->setFrame(frame);
    m_window->show();
    m_view->addUserScript({ kPageErrors, platform::InjectionFrames::MainFrameOnly });
    m_view->addScriptMessageHandler("pageError", [](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        reply->resolve("null");
        ADD_FAILURE() << "uncaught page error: " << message.bodyJSON;
    });
    if (handler.empty())
        return;
    m_view->addScriptMessageHandler(handler, [this](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        reply->resolve("null");
        m_posts.push_back(nlohmann::json::parse(message.bodyJSON, nullptr, false));
    });
}

PageWindow::~PageWindow() = default;

nlohmann::json PageWindow::run(const std::string& script)
{
    std::string answer = evaluateInPage(*m_view, script);
    EXPECT_NE(answer.rfind("failed", 0), 0u) << script << "\n" << answer;
    EXPECT_NE(answer, "no answer") << script;
    return nlohmann::json::parse(answer, nullptr, false);
}

bool PageWindow::waitFor(const std::string& expression, std::chrono::milliseconds timeout)
{
    return runMainLoopUntil([&] { return evaluateInPage(*m_view, expression) == "true"; }, timeout);
}

nlohmann::json PageWindow::taken()
{
    return std::exchange(m_posts, nlohmann::json::array());
}

} // namespace test
