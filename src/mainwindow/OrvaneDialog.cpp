#include "mainwindow/OrvaneDialog.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/ParseJson.h"
#include "core/Resources.h"
#include "host/IconSet.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/PageCalls.h"
#include "platform/MainWindow.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/WindowEvents.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace mainwindow {

namespace {

constexpr const char* kHandlerName = "dialog";
constexpr std::string_view kSpecMarker = "/*SPEC*/";

// The environment's one slot for the dialog on screen; it owns the dialog.
struct CurrentDialog {
    explicit CurrentDialog(core::Environment&) { }
    std::unique_ptr<OrvaneDialog> dialog;
};

nlohmann::json stepJSON(const OrvaneDialog::NameStep& step)
{
    return { { "kind", "name" }, { "label", step.label }, { "placeholder", step.placeholder }, { "value", step.value },
        { "note", step.note }, { "max", step.max }, { "action", step.action } };
}

nlohmann::json stepJSON(const OrvaneDialog::PickStep& step)
{
    auto choices = nlohmann::json::array();
    for (const auto& choice : step.choices)
        choices.push_back({ { "id", choice.id }, { "name", choice.name }, { "sub", choice.sub }, { "icon", choice.icon },
            { "image", choice.image ? nlohmann::json(*choice.image) : nlohmann::json(nullptr) }, { "picked", choice.picked } });
    return { { "kind", "pick" }, { "label", step.label }, { "note", step.note }, { "action", step.action }, { "choices", choices } };
}

nlohmann::json stepJSON(const OrvaneDialog::ConfirmStep& step)
{
    return { { "kind", "confirm" }, { "text", step.text }, { "action", step.action }, { "danger", step.danger } };
}

nlohmann::json stepJSON(const OrvaneDialog::SecretStep& step)
{
    return { { "kind", "secret" }, { "label", step.label }, { "placeholder", step.placeholder }, { "action", step.action } };
}

} // namespace

void OrvaneDialog::present(std::string title, std::vector<Step> steps, platform::MainWindow& parent, Completion done, Cancelled cancelled)
{
    auto& environment = core::env();
    if (auto* shown = current())
        shown->close();
    auto& slot = environment.shared<CurrentDialog>().dialog;
    slot = std::make_unique<OrvaneDialog>(environment, std::move(title), std::move(steps), parent, std::move(done), std::move(cancelled));
    slot->show();
}

OrvaneDialog* OrvaneDialog::current()
{
    return core::env().shared<CurrentDialog>().dialog.get();
}

OrvaneDialog::OrvaneDialog(core::Environment& environment, std::string title, std::vector<Step> steps, platform::MainWindow& parent,
    Completion done, Cancelled cancelled)
    : m_environment(environment)
    , m_title(std::move(title))
    , m_steps(std::move(steps))
    , m_parent(parent.weakPtr())
    , m_done(std::move(done))
    , m_cancelled(std::move(cancelled))
{
}

OrvaneDialog::~OrvaneDialog()
{
    for (auto token : m_observers)
        m_environment.platform().windowEvents().removeObserver(token);
    if (!m_cover)
        return;
    m_cover->removeScriptMessageHandler(kHandlerName);
    if (auto* parent = m_parent.get())
        parent->setOverlay(nullptr);
}

void OrvaneDialog::show()
{
    auto* parent = m_parent.get();
    if (!parent || m_cover)
        return;
    auto weak = m_weakFactory.makeWeakPtr();
    m_cover = m_environment.platform().webViews().createWebView();
    m_cover->addScriptMessageHandler(kHandlerName, [weak](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        reply->resolve("null");
        if (auto* self = weak.get())
            self->didReceiveMessage(message);
    });
    // Only the program puts a page here: links, reloads and new windows go nowhere.
    m_cover->decideNavigation = [](const platform::Navigation& navigation) {
        return navigation.kind == platform::NavigationKind::ProgramLoad;
    };
    m_cover->setDrawsBackground(false);
    m_cover->loadHTMLString(page());

    // The layer moves and resizes with the parent; only its closing needs watching.
    parent->setOverlay(m_cover.get());
    parent->window().makeKey();
    m_observers.push_back(m_environment.platform().windowEvents().addObserver(
        [weak, window = parent->window().weakPtr()](platform::Window& changed, platform::WindowEvent event) {
            auto* self = weak.get();
            if (self && event == platform::WindowEvent::WillClose && &changed == window.get())
                self->close();
        }));
}

void OrvaneDialog::close()
{
    auto& events = m_environment.platform().windowEvents();
    for (auto token : std::exchange(m_observers, {}))
        events.removeObserver(token);
    auto* parent = m_parent.get();
    if (m_cover) {
        m_cover->removeScriptMessageHandler(kHandlerName);
        if (parent)
            parent->setOverlay(nullptr);
        // The page may be the one calling: it goes on a later turn of the loop.
        m_environment.loop().post([cover = std::shared_ptr<platform::WebView>(std::move(m_cover))] { });
    }
    if (parent)
        parent->window().makeKey();
    auto& slot = m_environment.shared<CurrentDialog>().dialog;
    if (slot.get() == this)
        slot.reset(); // releases this dialog: nothing of it is touched after this line
}

nlohmann::json OrvaneDialog::spec() const
{
    auto steps = nlohmann::json::array();
    std::vector<std::string> iconNames = { "x" };
    for (const auto& step : m_steps) {
        if (std::holds_alternative<PickStep>(step))
            iconNames.push_back("check");
        steps.push_back(std::visit([](const auto& kind) { return stepJSON(kind); }, step));
    }
    auto icons = nlohmann::json::object();
    for (auto& [name, body] : host::IconSet::shared().iconSVG(iconNames))
        icons[name] = body;
    return { { "title", m_title }, { "steps", steps }, { "icons", icons } };
}

std::string OrvaneDialog::page() const
{
    // pageJSON writes every "<" as \u003c, so no text of the description can end the script.
    std::string description = pageJSON(nlohmann::json::array({ spec() })).value_or("[{}]");
    std::string filled = fillPageTemplate(core::resource("pages/dialog.html").value_or(""), prefersDarkAppearance(), {});
    // The description goes in last, so that nothing in it is taken for a marker.
    if (auto at = filled.find(kSpecMarker); at != std::string::npos)
        filled.replace(at, kSpecMarker.size(), description);
    return filled;
}

void OrvaneDialog::didReceiveMessage(const platform::ScriptMessage& message)
{
    auto body = core::parseJson(message.bodyJSON);
    if (!body.has_value() || !body.value().is_object())
        return;
    const auto& fields = body.value();
    auto action = fields.find("action");
    if (action == fields.end() || !action->is_string())
        return;
    if (*action == "cancel") {
        auto cancelled = std::move(m_cancelled);
        m_cancelled = nullptr;
        close(); // releases this dialog
        if (cancelled)
            cancelled();
        return;
    }
    if (*action != "done")
        return;
    Result result;
    if (auto name = fields.find("name"); name != fields.end() && name->is_string())
        result.name = registry::UnicodeText::trimmed(name->get<std::string>());
    if (auto picked = fields.find("picked"); picked != fields.end() && picked->is_array()
        && std::all_of(picked->begin(), picked->end(), [](const nlohmann::json& id) { return id.is_string(); })) {
        for (const auto& id : *picked)
            result.picked.push_back(id.get<std::string>());
    }
    auto done = std::move(m_done);
    m_done = nullptr;
    close(); // releases this dialog
    if (done)
        done(std::move(result));
}

} // namespace mainwindow
