#pragma once

#include <memory>

namespace platform {
class WebView;
}

namespace host {

// A web view whose page may edit text. On GTK the view itself routes the
// editing keys (copy, paste, cut, select all, undo) to the focused field, so
// only the state the bridge reports is kept here.
class EditingWebView {
public:
    explicit EditingWebView(std::unique_ptr<platform::WebView> view);
    virtual ~EditingWebView();
    EditingWebView(const EditingWebView&) = delete;
    EditingWebView& operator=(const EditingWebView&) = delete;

    platform::WebView& view() const { return *m_view; }

    // The editing keys apply only while the page edits text.
    bool onlyWhileEditingText() const { return m_onlyWhileEditingText; }
    void setOnlyWhileEditingText(bool value) { m_onlyWhileEditingText = value; }
    // The page reports that it edits text (its "editingText" action).
    bool isEditingText() const { return m_isEditingText; }
    void setEditingText(bool value) { m_isEditingText = value; }

private:
    std::unique_ptr<platform::WebView> m_view;
    bool m_onlyWhileEditingText = false;
    bool m_isEditingText = false;
};

} // namespace host
