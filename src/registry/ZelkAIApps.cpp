#include "registry/ZelkAIApps.h"

namespace registry::ZelkAIApps {

namespace {
std::vector<Kind>& table()
{
    static std::vector<Kind> kinds {
        Kind { "clipboard", "Clipboard Manager", "layers-plus", "Everything you copy, ready to paste again.", "default",
            "ZelkExperience", false, false, {} },
        Kind { "notes", "Notes", "square-text", "Write it down in a second, find it again in another.", "notes",
            "ZelkNotesExperience", true, false, {} },
        Kind { "anything", "Anything (beta)", "wand-sparkles", "An empty window: describe the app you want.", "anything",
            "ZelkAnythingExperience", true, true, {} },
    };
    return kinds;
}
}

const std::vector<Kind>& kinds()
{
    return table();
}

void setAppMaker(std::string_view kindId, AppMaker maker)
{
    for (auto& kind : table()) {
        if (kind.id == kindId) {
            kind.make = std::move(maker);
            return;
        }
    }
}

} // namespace registry::ZelkAIApps
