#pragma once

#include "platform/Workspace.h"

namespace platform::gtk {

// The freedesktop file manager interface over D-Bus, else the folder opened
// with its default handler.
class GtkWorkspace final : public Workspace {
public:
    void revealFile(const std::filesystem::path& file) override;
};

} // namespace platform::gtk
