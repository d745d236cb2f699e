#include "system/AppsAsk.h"

#include "core/Identity.h"
#include "host/AppAlert.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ProvidedServices.h"
#include "platform/AlertSheets.h"
#include "system/AnswerShape.h"
#include "system/ProvideCalls.h"
#include "system/ProvidesCheck.h"

#include <nlohmann/json.hpp>

namespace sys {

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

std::string shownName(const Controller& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

std::optional<std::string> inputMismatch(const std::string& name, const json& service, const json& input)
{
    if (auto mismatch = AnswerShape::checkShape(input, AnswerShape::declaredShape(service, "input"), "input"))
        return name + ": " + *mismatch;
    return std::nullopt;
}

// The person's choice goes into the asking app's "asks", read again now so
// that another dialog's answer meanwhile stays.
void rememberChoice(const std::string& askerId, const std::string& name, const std::string& answer)
{
    host::ExperienceSettings settings(askerId);
    auto asks = ProvidesCheck::parseAsks(settings.appSetting(host::ExperienceSettings::kAsks));
    asks[name] = answer;
    settings.setAppSetting(host::ExperienceSettings::kAsks, ProvidesCheck::formatAsks(asks));
}

void askChosenApp(const core::WeakPtr<Controller>& weakAsker, const std::string& name, const json& input, Controller* chosen,
    const AppsAsk::Reply& reply)
{
    auto* asker = weakAsker.get();
    if (!asker)
        return;
    if (!chosen || !host::ExperienceSettings(chosen->appId()).isAppOn()) {
        reply(json(nullptr));
        return;
    }
    auto service = host::ProvidedServices::findProvidedService(*chosen, name);
    if (!service) {
        reply(json(nullptr));
        return;
    }
    if (auto mismatch = inputMismatch(name, *service, input)) {
        reply(core::Error(*mismatch));
        return;
    }
    auto& calls = ProvideCalls::shared();
    if (calls.askWouldLoop(chosen->appId(), asker->appId())) {
        reply(core::Error(name + ": a loop (" + shownName(*chosen) + " is waiting for " + shownName(*asker) + ")"));
        return;
    }
    calls.runProvide(*chosen, name, input, asker->appId(), shownName(*asker), AnswerShape::declaredShape(*service, "output"), ProvideCalls::Run::Call,
        [weakAsker, reply](core::Result<json> answer) {
            if (weakAsker.get())
                reply(std::move(answer));
        });
}

} // namespace

std::vector<Controller*> AppsAsk::candidates(const Controller& asker, const std::string& name)
{
    std::vector<Controller*> found;
    for (auto* app : host::AppControllers::shared().allAppControllers())
        if (app != &asker && host::ProvidedServices::findProvidedService(*app, name))
            found.push_back(app);
    return found;
}

void AppsAsk::askApp(Controller& asker, const std::string& name, const json& input, Reply reply)
{
    if (!host::ProvidedServices::isServiceName(name)) {
        reply(core::Error("ask(name, input): a name like \"meetings.with_person\" (see " + core::Identity::shared().bridgeAPIName()
            + ".apps.offers())"));
        return;
    }
    auto offering = candidates(asker, name);

    if (asker.isTesting()) {
        if (!asker.isTestAlone() && !offering.empty()) {
            auto* first = offering.front();
            auto service = host::ProvidedServices::findProvidedService(*first, name).value_or(json::object());
            if (auto mismatch = inputMismatch(name, service, input)) {
                reply(core::Error(*mismatch));
                return;
            }
            asker.appendTestLog("asked " + name + " → " + shownName(*first) + " (its example answer; nothing ran)");
            auto example = service.find("example");
            json answer = nullptr;
            if (example != service.end() && example->is_object() && example->contains("output"))
                answer = (*example)["output"];
            reply(std::move(answer));
            return;
        }
        asker.appendTestLog("asked " + name + ": no app answers (" + (asker.isTestAlone() ? "alone" : "none offers it") + ") → null");
        reply(json(nullptr));
        return;
    }

    if (offering.empty()) {
        reply(json(nullptr));
        return;
    }
    chooseAnsweringApp(asker, name, offering,
        [weakAsker = asker.weakPtr(), name, input, reply](Controller* chosen) { askChosenApp(weakAsker, name, input, chosen, reply); });
}

void AppsAsk::chooseAnsweringApp(Controller& asker, const std::string& name, const std::vector<Controller*>& candidates, Choice choice)
{
    auto asks = ProvidesCheck::parseAsks(host::ExperienceSettings(asker.appId()).appSetting(host::ExperienceSettings::kAsks));
    if (auto remembered = asks.find(name); remembered != asks.end()) {
        if (remembered->second == "-") {
            choice(nullptr);
            return;
        }
        for (auto* candidate : candidates)
            if (candidate->appId() == remembered->second) {
                choice(candidate);
                return;
            }
    }

    auto askerName = shownName(asker);
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::Informational;
    alert.message = candidates.size() == 1 ? "Let " + askerName + " ask " + shownName(*candidates.front()) + "?"
                                           : "Which app answers " + askerName + "?";
    alert.informative = askerName + " wants to ask \u201c" + name + "\u201d";
    auto service = host::ProvidedServices::findProvidedService(*candidates.front(), name);
    if (service) {
        auto description = service->find("description");
        if (description != service->end() && description->is_string())
            alert.informative += ": " + description->get<std::string>();
    }
    alert.informative += ". It's asked here, on this computer.";
    // Each candidate button's app, by id and held weakly.
    std::vector<std::pair<std::string, core::WeakPtr<Controller>>> choices;
    if (candidates.size() == 1) {
        alert.buttons.emplace_back("Allow");
        choices.emplace_back(candidates.front()->appId(), candidates.front()->weakPtr());
    } else {
        for (size_t index = 0; index < candidates.size() && index < kChoices; ++index) {
            alert.buttons.push_back(shownName(*candidates[index]));
            choices.emplace_back(candidates[index]->appId(), candidates[index]->weakPtr());
        }
    }
    alert.buttons.emplace_back(kRefuse);
    host::AppAlert::present(asker, std::move(alert),
        [weakAsker = asker.weakPtr(), askerId = asker.appId(), name, choices, choice = std::move(choice)](const platform::AlertAnswer& answer) {
            if (!weakAsker.get())
                return;
            auto index = answer.response - platform::kAlertFirstButton;
            if (index < 0 || static_cast<size_t>(index) >= choices.size()) {
                rememberChoice(askerId, name, "-");
                choice(nullptr);
                return;
            }
            rememberChoice(askerId, name, choices[index].first);
            choice(choices[index].second.get());
        });
}

} // namespace sys
