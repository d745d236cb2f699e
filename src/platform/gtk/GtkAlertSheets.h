#pragma once

#include "platform/AlertSheets.h"

namespace platform::gtk {

// GtkMessageDialog, modal and transient for its window, with the accessory's
// text box and field under its texts.
class GtkAlertSheets final : public AlertSheets {
public:
    void runSheet(const AlertRequest& request, Completion completion) override;
    void runAnswerSheet(const AlertRequest& request, AnswerCompletion completion) override;
};

} // namespace platform::gtk
