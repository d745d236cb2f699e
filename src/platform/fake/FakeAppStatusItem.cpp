#include "platform/fake/FakeAppStatusItem.h"

#include <algorithm>

namespace platform::fake {

FakeAppStatusItem::FakeAppStatusItem(std::string id, std::vector<FakeAppStatusItem*>& shown)
    : appId(std::move(id))
    , m_shown(shown)
{
    m_shown.push_back(this);
}

FakeAppStatusItem::~FakeAppStatusItem()
{
    m_shown.erase(std::remove(m_shown.begin(), m_shown.end(), this), m_shown.end());
}

void FakeAppStatusItem::click(std::optional<Point> point)
{
    if (hasMenu) {
        if (menuNeedsUpdate)
            menuNeedsUpdate();
        return;
    }
    if (clicked)
        clicked(point);
}

bool FakeAppStatusItem::choose(const std::string& entryTitle)
{
    if (!hasMenu)
        return false;
    click();
    for (const auto& entry : entries) {
        if (entry.kind == StatusMenuEntry::Kind::Action && entry.title == entryTitle && entry.enabled) {
            if (entry.action)
                entry.action();
            return true;
        }
    }
    return false;
}

std::vector<std::string> FakeAppStatusItem::entryTitles() const
{
    std::vector<std::string> titles;
    for (const auto& entry : entries)
        titles.push_back(entry.kind == StatusMenuEntry::Kind::Separator ? "-" : entry.title);
    return titles;
}

} // namespace platform::fake
