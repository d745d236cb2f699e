#pragma once

#include "platform/FilePanels.h"

namespace platform::gtk {

// File panels as GtkFileChooserDialog: modal, and transient for the parent
// window when one is given. They run without a nested main loop: the answer
// comes from the dialog's response.
class GtkFilePanels final : public FilePanels {
public:
    void runPanel(const FilePanelRequest& request, Completion completion) override;
};

} // namespace platform::gtk
