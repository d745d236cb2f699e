#include "platform/fake/FakeWindow.h"

#include "platform/fake/FakePlatform.h"

#include <algorithm>

namespace platform::fake {

FakeWindow::~FakeWindow()
{
    if (!m_platform)
        return;
    if (m_platform->app.key == this)
        m_platform->app.key = nullptr;
    std::erase(m_platform->windows, this);
}

void FakeWindow::post(WindowEvent event)
{
    if (m_platform)
        m_platform->events.post(*this, event);
}

void FakeWindow::show()
{
    m_visible = true;
    ++showCount;
    if (!m_number && m_platform)
        m_number = m_platform->nextWindowNumber++;
    if (focus == WindowFocus::OnShow)
        becomeKey();
}

void FakeWindow::hide()
{
    ++hideCount;
    m_visible = false;
    m_miniaturized = false;
    resignKey();
}

void FakeWindow::becomeKey()
{
    if (m_key || focus == WindowFocus::Never)
        return;
    if (m_platform) {
        if (auto* previous = static_cast<FakeWindow*>(m_platform->app.key); previous && previous != this)
            previous->resignKey();
        m_platform->app.key = this;
    }
    m_key = true;
    post(WindowEvent::DidBecomeKey);
}

void FakeWindow::resignKey()
{
    if (!m_key)
        return;
    m_key = false;
    if (m_platform && m_platform->app.key == this)
        m_platform->app.key = nullptr;
    post(WindowEvent::DidResignKey);
}

void FakeWindow::closeByPerson()
{
    post(WindowEvent::WillClose);
    m_visible = false;
    m_miniaturized = false;
    resignKey();
    if (onClose)
        onClose();
}

void FakeWindow::miniaturize()
{
    if (m_miniaturized)
        return;
    m_miniaturized = true;
    resignKey();
    post(WindowEvent::DidMiniaturize);
}

void FakeWindow::deminiaturize()
{
    if (!m_miniaturized)
        return;
    m_miniaturized = false;
    post(WindowEvent::DidDeminiaturize);
}

} // namespace platform::fake
