#pragma once

#include "platform/AlertSheets.h"

namespace platform::gtk {

// GtkMessageDialog in warning style, modal and transient for its window.
class GtkAlertSheets final : public AlertSheets {
public:
    void runSheet(const AlertRequest& request, Completion completion) override;
};

} // namespace platform::gtk
