#include "system/TypingFamily.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "system/AccessibilityGrant.h"
#include "system/FieldEdits.h"
#include "system/FocusedElement.h"
#include "system/TypingWatch.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace sys {

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

constexpr const char* kTypingOff = "reading what you type is off for this app: ask with `ACCESS: typing — why`";
constexpr const char* kTypingNeedsAccessibility = "reading what you type needs Accessibility: this computer asks for it once "
                                                  "(the desktop's accessibility settings)";
constexpr const char* kUnknownCall = "unknown typing call";
constexpr const char* kMadeUpText = "Hello from a test";

// A range entry as a whole number, its fraction dropped; 0 when it is missing
// or no number, held within the machine's range.
long rangeEntry(const json& range, const char* key)
{
    auto value = bridge::numberArgument(range, key);
    if (!value)
        return 0;
    constexpr auto lowest = static_cast<double>(std::numeric_limits<long>::min());
    constexpr auto highest = static_cast<double>(std::numeric_limits<long>::max());
    if (*value <= lowest)
        return std::numeric_limits<long>::min();
    if (*value >= highest)
        return std::numeric_limits<long>::max();
    return static_cast<long>(std::trunc(*value));
}

void answer(const bridge::CallPointer& call, const std::optional<std::string>& problem)
{
    if (problem)
        call->refuse(*problem);
    else
        call->resolveNothing();
}

bool isTypingOp(const std::string& op)
{
    return op == "now" || op == "select" || op == "replace";
}

// A test never reads nor changes what the person is writing.
void answerInTest(const bridge::CallPointer& call, Controller& app, const std::string& op)
{
    if (!isTypingOp(op)) {
        call->refuse(kUnknownCall);
    } else if (op == "now") {
        app.appendTestLog("typing now: TextEdit, a text field (made up in a test)");
        call->resolve(madeUpTypingField());
    } else {
        app.appendTestLog("typing " + op + " (not in a test)");
        call->resolve(nullptr);
    }
}

void handleTypingCall(const bridge::CallPointer& call, Controller& app)
{
    if (!app.hasAccess("typing")) {
        call->refuse(kTypingOff);
        return;
    }
    const auto& body = call->body();
    auto op = bridge::stringArgument(body, "op").value_or("");
    if (app.isTesting()) {
        answerInTest(call, app, op);
        return;
    }
    auto& platform = core::env().platform();
    if (!mayUseAccessibility(platform)) {
        call->refuse(accessibilityRefusal(platform, "reading what you type", kTypingNeedsAccessibility));
        return;
    }
    auto& watch = TypingWatch::shared();
    if (!isTypingOp(op)) {
        call->refuse(kUnknownCall);
    } else if (op == "now") {
        auto field = watch.focusedField();
        call->resolve(field ? watch.fieldDetail(*field) : json(nullptr));
    } else {
        auto found = body.find("range");
        json range = found != body.end() && found->is_object() ? *found : json::object();
        long start = rangeEntry(range, "start"), length = rangeEntry(range, "length");
        FieldEdits edits(platform, watch);
        if (op == "select")
            answer(call, edits.selectInField(start, length));
        else
            edits.replaceInField(start, length, bridge::stringArgument(body, "text").value_or(""), bridge::stringArgument(body, "expect"),
                [call](const std::optional<std::string>& problem) { answer(call, problem); });
    }
}

} // namespace

json madeUpTypingField()
{
    auto record = FocusedElement::madeUpRecord();
    long end = TypingWatch::utf16Length(kMadeUpText);
    return { { "app", record["app"] }, { "bundleId", record["bundleId"] }, { "text", kMadeUpText },
        { "selection", { { "start", end }, { "length", 0 } } }, { "frame", { { "x", 120 }, { "y", 90 }, { "width", 900 }, { "height", 600 } } },
        { "field", "0-0" } };
}

void installTypingFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::Typing, { "typing" }, [](const bridge::CallPointer& call) {
        auto* caller = call->controller();
        if (!caller)
            return false;
        handleTypingCall(call, *caller);
        return true;
    });
}

} // namespace sys
