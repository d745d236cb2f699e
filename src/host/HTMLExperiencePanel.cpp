#include "host/HTMLExperiencePanel.h"

#include "platform/Window.h"

namespace host {

HTMLExperiencePanel::HTMLExperiencePanel(std::unique_ptr<platform::Window> window)
    : m_window(std::move(window))
{
}

HTMLExperiencePanel::~HTMLExperiencePanel() = default;

void HTMLExperiencePanel::orderFront()
{
    m_window->show();
}

void HTMLExperiencePanel::orderOut()
{
    m_pointerInside = false;
    m_window->hide();
}

bool HTMLExperiencePanel::isVisible() const
{
    return m_window->isVisible();
}

} // namespace host
