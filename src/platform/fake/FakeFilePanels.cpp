#include "platform/fake/FakeFilePanels.h"

#include <stdexcept>

namespace platform::fake {

void FakeFilePanels::runPanel(const FilePanelRequest& request, Completion completion)
{
    requests.push_back(request);
    m_pending.push_back({ request, std::move(completion) });
}

const FilePanelRequest& FakeFilePanels::showing() const
{
    if (m_pending.empty())
        throw std::logic_error("no file panel is showing");
    return m_pending.front().request;
}

void FakeFilePanels::choose(std::vector<std::filesystem::path> chosen)
{
    if (m_pending.empty())
        throw std::logic_error("no file panel is showing");
    auto completion = std::move(m_pending.front().completion);
    m_pending.erase(m_pending.begin());
    completion(std::move(chosen));
}

void FakeFilePanels::cancel()
{
    choose({});
}

} // namespace platform::fake
