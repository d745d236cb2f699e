#include "platform/fake/FakePlatform.h"

#include <algorithm>

namespace platform::fake {

FakePlatform::~FakePlatform() = default;

std::unique_ptr<Window> FakePlatform::createWindow()
{
    auto window = std::make_unique<FakeWindow>(this);
    windows.push_back(window.get());
    return window;
}

FakeMainWindow::~FakeMainWindow()
{
    if (m_platform)
        std::erase(m_platform->mainWindows, this);
}

std::unique_ptr<MainWindow> FakePlatform::createMainWindow()
{
    auto window = std::make_unique<FakeMainWindow>(this);
    windows.push_back(&window->frame);
    mainWindows.push_back(window.get());
    return window;
}

} // namespace platform::fake
