#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builder {

// Plan diagrams: the agent's plan of a new app or a big change, a JSON object
// in a ```plan block of its reply, drawn by the chat page as a diagram card.
// This side decides when a turn only plans, fills the chat page with the
// diagram code, and answers the page's messages about icons, pictures of a
// plan and pictures of drafts. Main thread only.

// The chat page that asks: its planDiagram object gets the answers.
class PlanDiagramPage {
public:
    virtual ~PlanDiagramPage() = default;
    // Runs planDiagram.<method>(<argument>) in the page, when it has that object.
    virtual void callPlanDiagram(std::string_view method, const nlohmann::json& argument) = 0;
    // Whether the person chose the dark look for the program's pages.
    virtual bool prefersDarkAppearance() const = 0;
    // The icon of the desktop program a plan names (by its desktop id, else
    // its name) as a PNG data URL at `points`; none when it is not installed
    // or has no icon. This base knows none.
    virtual std::optional<std::string> programIcon(const std::string& /*app*/, int /*points*/) const { return std::nullopt; }
};
// An answer whose page is gone is dropped.
using PlanAnswerTarget = core::WeakPtr<PlanDiagramPage>;

// Where the icons of the services a plan names come from. This base knows
// none; the wiring installs the connected services' icons.
class PlanServiceIcons {
public:
    virtual ~PlanServiceIcons() = default;
    // The ones of the current environment: this base until others are installed.
    static PlanServiceIcons& shared();
    static void install(std::unique_ptr<PlanServiceIcons> icons);
    // The service's icon as a PNG data URL; none while it is not known.
    virtual std::optional<std::string> serviceIcon(const std::string& /*name*/) { return std::nullopt; }
};

// The remote flag "plan_diagram": only a Boolean false turns diagrams off.
bool planDiagramsOn();

// Whether this turn may only answer with a plan: a new app, diagrams on, and
// no earlier reply that showed a plan or draft block.
bool planOnlyRule(bool newApp, const std::vector<std::string>& earlierReplies);

// The app's stored plan for its Settings view: the manifest's "plan" as it
// is, or null when there is none or diagrams are off.
nlohmann::json planDiagramConfig(const nlohmann::json& manifest);

// The icons the chat page gets with the diagram code.
const std::vector<std::string>& planPageIconNames();

// Fills the chat page's "<!--PLAN-->" marker with the diagram styles, the
// graph layout library and the page script (its icons preloaded); with
// diagrams off, with nothing.
std::string planDiagramScript(std::string page);

// The page's "planIcons", "planCapture" and "planDraft" messages; false for
// any other action.
bool handlePlanMessage(std::string_view action, const nlohmann::json& body, PlanAnswerTarget answer);

// "planIcons": the SVG texts of the icons the set knows (the first 40 names,
// each cut to 40 characters), the programs' icons at 48 points the page
// finds (null for others and without a page), and the services' icons (null
// while one is not known: the page asks for it again with its next drawing).
nlohmann::json planIconsAnswer(const nlohmann::json& body, const PlanDiagramPage* page = nullptr);

// "planCapture": draws `html` off screen at 1080 × 1350 and copies the PNG
// to the clipboard or, for `how` "save", asks where to write it.
void capturePlan(const nlohmann::json& body, PlanAnswerTarget answer);

// The whole page of a plan picture around the page's markup.
std::string planShotHTML(std::string_view html);

// The proposed file name of a saved picture: the title with "/" made "-",
// then " diagram.png".
std::string diagramFileName(std::string_view title);

// The end of a capture: beeps without a picture; else copies it, or shows the
// save panel (modal for the window that had the keyboard, else on its own).
void writeDiagramPNG(const std::optional<std::string>& png, const std::string& how, const std::string& title,
    PlanAnswerTarget answer);

} // namespace builder
