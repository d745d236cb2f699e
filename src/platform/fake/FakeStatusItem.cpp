#include "platform/fake/FakeStatusItem.h"

#include <sstream>
#include <vector>

namespace platform::fake {

namespace {
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/'))
        parts.push_back(part);
    return parts;
}
}

void FakeStatusItem::openMenu()
{
    if (reportsOpening && menuWillOpen)
        menuWillOpen();
}

const MenuItem* FakeStatusItem::find(const std::string& titlePath) const
{
    const Menu* level = &m_menu;
    const MenuItem* found = nullptr;
    for (const auto& title : splitPath(titlePath)) {
        found = nullptr;
        for (const auto& item : *level) {
            if (item.kind == MenuItem::Kind::Action && item.title == title) {
                found = &item;
                break;
            }
        }
        if (!found)
            return nullptr;
        level = &found->submenu;
    }
    return found;
}

bool FakeStatusItem::choose(const std::string& titlePath)
{
    openMenu();
    const MenuItem* item = find(titlePath);
    if (!item || !item->enabled || !item->action)
        return false;
    auto action = item->action;
    action();
    return true;
}

} // namespace platform::fake
