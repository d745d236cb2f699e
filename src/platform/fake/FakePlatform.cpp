#include "platform/fake/FakePlatform.h"

namespace platform::fake {

std::unique_ptr<Window> FakePlatform::createWindow()
{
    auto window = std::make_unique<FakeWindow>(this);
    windows.push_back(window.get());
    return window;
}

} // namespace platform::fake
