#include "mainwindow/FeedbackSheet.h"

#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/FeedbackService.h"
#include "platform/AlertSheets.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

namespace {

constexpr const char* kEmailPlaceholder = "Your email, if you\u2019d like an answer (optional)";

} // namespace

FeedbackSheet::FeedbackSheet(platform::AlertSheets& sheets, FeedbackService& service, std::string displayName)
    : m_sheets(sheets)
    , m_service(service)
    , m_displayName(std::move(displayName))
{
}

void FeedbackSheet::showFeedbackSheet(platform::Window* window, host::HTMLExperienceWindowController* app)
{
    // The app is looked up again when the answer comes: it may be gone by then.
    std::optional<std::string> appId;
    if (app)
        appId = app->appId();
    runFeedbackSheet(window, appId, std::nullopt);
}

void FeedbackSheet::runFeedbackSheet(platform::Window* window, const std::optional<std::string>& appId, const std::optional<Unsent>& unsent)
{
    const auto& name = m_displayName;
    platform::AlertRequest alert;
    if (unsent) {
        alert.message = "It didn\u2019t send";
        alert.informative = "Check your connection and try again. Your note is still here.";
    } else {
        alert.message = "Send feedback";
        alert.informative = "Tell us what works, what doesn\u2019t or what you\u2019d like " + name + " to do. It goes to the people who make "
            + name + ", with the app open and " + name + "\u2019s version.";
    }
    alert.buttons = { "Send", "Cancel" };
    alert.style = unsent ? platform::AlertStyle::Warning : platform::AlertStyle::Informational;
    alert.parent = window;
    alert.accessory = platform::AlertAccessory { .textBox = true, .fieldPlaceholder = kEmailPlaceholder };
    if (unsent) {
        alert.accessory->text = unsent->note;
        alert.accessory->fieldText = unsent->email;
    }
    m_sheets.runAnswerSheet(alert, [weak = m_weakFactory.makeWeakPtr(), window, appId](const platform::AlertAnswer& answer) {
        if (auto* self = weak.get())
            self->feedbackSheetDone(answer, window, appId);
    });
}

void FeedbackSheet::feedbackSheetDone(const platform::AlertAnswer& answer, platform::Window* window, const std::optional<std::string>& appId)
{
    auto note = registry::UnicodeText::trimmed(answer.text);
    if (answer.response != platform::kAlertFirstButton || note.empty())
        return;
    host::HTMLExperienceWindowController* app = appId ? host::AppControllers::shared().appController(*appId) : nullptr;
    auto context = m_service.feedbackAppContext(app);
    Unsent sent { answer.text, answer.field };
    m_service.postFeedback("feedback", note, answer.field, context,
        [weak = m_weakFactory.makeWeakPtr(), window, appId, sent = std::move(sent)](bool ok) mutable {
            if (auto* self = weak.get())
                self->feedbackSent(ok, window, appId, std::move(sent));
        });
}

void FeedbackSheet::feedbackSent(bool ok, platform::Window* window, const std::optional<std::string>& appId, Unsent sent)
{
    if (ok)
        showFeedbackResult(true, window);
    else
        runFeedbackSheet(window, appId, sent);
}

void FeedbackSheet::showFeedbackResult(bool ok, platform::Window* window)
{
    platform::AlertRequest alert;
    alert.message = ok ? "Thank you" : "It didn\u2019t send";
    alert.informative = ok ? "We read everything that comes in." : "Check your connection and try again.";
    alert.buttons = { "OK" };
    alert.style = ok ? platform::AlertStyle::Informational : platform::AlertStyle::Warning;
    alert.parent = window;
    m_sheets.runSheet(alert, [](int) { });
}

} // namespace mainwindow
