#pragma once

#include "platform/Window.h"
#include "platform/WindowEvents.h"

#include <cstdint>
#include <string>
#include <utility>

namespace platform::fake {

class FakePlatform;

class FakeWindow final : public Window {
public:
    // Made by a platform, the window keeps its key state there and posts its events.
    explicit FakeWindow(FakePlatform* platform = nullptr) : m_platform(platform) { }
    ~FakeWindow() override;

    void setTitle(const std::string& newTitle) override { title = newTitle; }
    void setContent(WebView& view) override { content = &view; }
    void setFrame(const Rect& frame) override
    {
        m_frame = frame;
        ++frameChanges;
        if (onMove) onMove();
    }
    Rect frame() const override { return m_frame; }
    // Visible, and key when its focus policy takes the keyboard on show.
    void show() override;
    void hide() override;
    bool isVisible() const override { return m_visible; }
    void makeKey() override
    {
        if (m_visible)
            becomeKey();
    }
    bool isKey() const override { return m_key; }
    bool isMiniaturized() const override { return m_miniaturized; }

    void setTitled(bool value) override { titled = value; }
    void setMinimumSize(double width, double height) override { minimumSize = { width, height }; }
    void setLevel(WindowLevel value) override { level = value; }
    void setOnAllWorkspaces(bool value) override { onAllWorkspaces = value; }
    void setSkipsTaskbar(bool value) override { skipsTaskbar = value; }
    void setFocusPolicy(WindowFocus value) override { focus = value; }
    void setIgnoresMouseEvents(bool value) override { ignoresMouseEvents = value; }
    void setCornerRadius(double value) override { cornerRadius = value; }
    void setClearBackground(bool value) override { clearBackground = value; }
    std::uint64_t windowNumber() const override { return m_number; }
    void showWorkOverlay(const WorkOverlay& overlay) override { m_workOverlay = overlay; }
    void hideWorkOverlay() override { m_workOverlay.reset(); }
    std::optional<WorkOverlay> workOverlay() const override { return m_workOverlay; }
    void setEditButton(const std::string& iconSVG, const std::string& tip) override
    {
        editButtonIcon = iconSVG;
        m_editButtonTip = tip;
    }
    std::optional<std::string> editButtonTip() const override { return m_editButtonTip; }
    // Seven points a character.
    double workTextWidth(const std::string& text) const override { return 7.0 * static_cast<double>(text.size()); }

    // Acts like the person and the desktop.
    void closeByPerson();
    void becomeKey();
    void resignKey();
    void miniaturize();
    void deminiaturize();
    void moveByPerson(const Rect& frame) { setFrame(frame); }
    // A click on the edit button, when the window shows and has one.
    void pressEditButton()
    {
        if (m_visible && m_editButtonTip && onEditButton)
            onEditButton();
    }

    std::string title;
    WebView* content = nullptr;
    int showCount = 0;
    int hideCount = 0;
    int frameChanges = 0;
    bool titled = true;
    std::pair<double, double> minimumSize { 0, 0 };
    WindowLevel level = WindowLevel::Normal;
    bool onAllWorkspaces = false;
    bool skipsTaskbar = false;
    WindowFocus focus = WindowFocus::OnShow;
    bool ignoresMouseEvents = false;
    double cornerRadius = 0;
    bool clearBackground = false;
    std::string editButtonIcon;

private:
    void post(WindowEvent event);

    FakePlatform* m_platform = nullptr;
    Rect m_frame;
    bool m_visible = false;
    bool m_key = false;
    bool m_miniaturized = false;
    std::uint64_t m_number = 0;
    std::optional<WorkOverlay> m_workOverlay;
    std::optional<std::string> m_editButtonTip;
};

} // namespace platform::fake
