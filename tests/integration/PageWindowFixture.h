#pragma once

#include "platform/Window.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace platform {
class WebView;
class WebViewFactory;
namespace gtk {
class GtkWindowBackend;
}
} // namespace platform

namespace test {

// One of the program's own pages in a real web view, in a window shown at
// `frame`: an error the page does not catch fails the test, and what the page
// posts to `handler` (if one is named) is kept for `taken`.
class PageWindow {
public:
    PageWindow(platform::WebViewFactory& webViews, const platform::Rect& frame, const std::string& handler = "");
    ~PageWindow();
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    platform::WebView& view() { return *m_view; }
    // The value of a script in the page; a script that throws fails the test.
    nlohmann::json run(const std::string& script);
    // Whether the expression holds within the timeout.
    bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // What the page posted since the last look.
    nlohmann::json taken();
    bool hasPosted() const { return !m_posts.empty(); }

private:
    std::unique_ptr<platform::WebView> m_view;
    std::unique_ptr<platform::gtk::GtkWindowBackend> m_window;
    nlohmann::json m_posts = nlohmann::json::array();
};

} // namespace test
