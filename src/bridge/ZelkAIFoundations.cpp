#include "bridge/ZelkAIFoundations.h"

#include "bridge/AppSecrets.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"

namespace bridge {

ZelkAIFoundations& ZelkAIFoundations::shared()
{
    return core::env().shared<ZelkAIFoundations>();
}

std::map<std::string, std::string>& ZelkAIFoundations::testRunSecrets(const host::HTMLExperienceWindowController& controller)
{
    auto& kept = m_testRunSecrets[appSecretsService(controller)];
    if (kept.run != controller.testRun()) {
        kept.run = controller.testRun();
        kept.secrets.clear();
    }
    return kept.secrets;
}

} // namespace bridge
