#include "host/TestDriving.h"

#include "core/ParseJson.h"
#include "platform/KeyNames.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string_view>

namespace host {

namespace {

constexpr std::string_view kClickPrefix = "click:";
constexpr std::string_view kTypePrefix = "type:";
constexpr double kBesideGap = 16;

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string lowerCased(const std::string& text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::string lowered = text;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
            [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
        return lowered;
    }
    std::unique_ptr<char, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), g_free);
    return lowered ? std::string(lowered.get()) : text;
}

void addKeyPair(std::vector<TestStep>& steps, platform::SyntheticKey key)
{
    key.down = true;
    steps.push_back({ TestStep::Kind::Key, key, {} });
    key.down = false;
    steps.push_back({ TestStep::Kind::Key, key, {} });
}

void addTyping(std::vector<TestStep>& steps, std::string_view text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return;
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        gunichar character = g_utf8_get_char(at);
        platform::SyntheticKey key;
        key.character = static_cast<char32_t>(character);
        if (g_unichar_isupper(character))
            key.modifiers.insert(platform::Modifier::Shift);
        addKeyPair(steps, key);
    }
}

// False when the combination names no key the table knows.
bool addCombination(std::vector<TestStep>& steps, const std::string& entry)
{
    auto lowered = lowerCased(entry);
    platform::SyntheticKey key;
    std::optional<std::string> keyName;
    size_t start = 0;
    while (start <= lowered.size()) {
        auto end = lowered.find('+', start);
        if (end == std::string::npos)
            end = lowered.size();
        auto part = lowered.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (auto modifier = platform::modifierNamed(part))
            key.modifiers.insert(*modifier);
        else
            keyName = part;
    }
    if (!keyName)
        return false;
    auto code = platform::keyCodeNamed(*keyName);
    auto keysym = code ? platform::keysymForCode(*code) : std::nullopt;
    if (!keysym)
        return false;
    key.keysym = *keysym;
    addKeyPair(steps, key);
    return true;
}

} // namespace

TestPresses parseTestPresses(const std::vector<std::string>& entries)
{
    TestPresses presses;
    for (const auto& entry : entries) {
        if (startsWith(entry, kClickPrefix)) {
            presses.steps.push_back({ TestStep::Kind::Click, {}, entry.substr(kClickPrefix.size()) });
        } else if (startsWith(entry, kTypePrefix)) {
            addTyping(presses.steps, std::string_view(entry).substr(kTypePrefix.size()));
        } else if (!addCombination(presses.steps, entry)) {
            presses.problems.push_back("Unknown key: " + entry);
        }
    }
    return presses;
}

const char* const kClickLocatorScript = R"JS(
let element;
try {
    element = document.querySelector(sel);
} catch (error) {
    return { problem: "Not a CSS selector: " + sel };
}
if (!element)
    return { problem: "Nothing matches " + sel };
element.scrollIntoView({ block: "nearest", inline: "nearest" });
const box = element.getBoundingClientRect();
if (box.width === 0 || box.height === 0)
    return { problem: sel + " is not visible" };
const x = box.left + box.width / 2;
const y = box.top + box.height / 2;
const top = document.elementFromPoint(x, y);
let covered = null;
if (top && !element.contains(top) && !top.contains(element)) {
    covered = top.tagName.toLowerCase();
    if (top.id)
        covered += "#" + top.id;
    if (typeof top.className === "string" && top.className.trim() !== "")
        covered += "." + top.className.trim().split(/\s+/).join(".");
}
return { x, y, covered };
)JS";

ClickOutcome readClickResult(const core::Result<std::string>& resultJSON, const std::string& selector)
{
    ClickOutcome failed { std::nullopt, "Could not find " + selector };
    if (!resultJSON.has_value())
        return failed;
    auto parsed = core::parseJson(resultJSON.value());
    if (!parsed.has_value() || !parsed.value().is_object())
        return failed;
    const auto& result = parsed.value();
    auto problem = result.find("problem");
    if (problem != result.end() && problem->is_string())
        return { std::nullopt, problem->get<std::string>() };
    auto x = result.find("x");
    auto y = result.find("y");
    if (x == result.end() || y == result.end() || !x->is_number() || !y->is_number())
        return failed;
    ClickOutcome outcome { platform::Point { x->get<double>(), y->get<double>() }, std::nullopt };
    auto covered = result.find("covered");
    if (covered != result.end() && covered->is_string())
        outcome.line = "The click on " + selector + " landed on " + covered->get<std::string>() + ", which is on top of it";
    return outcome;
}

std::string evalScriptBody(const std::string& script)
{
    return "const value = await (async () => {\n" + script + R"JS(
})();
const isJSON = (item, depth) => {
    if (depth > 200)
        return false;
    if (item === null || typeof item === "string" || typeof item === "boolean")
        return true;
    if (typeof item === "number")
        return Number.isFinite(item);
    if (Array.isArray(item))
        return item.every(member => isJSON(member, depth + 1));
    if (typeof item !== "object")
        return false;
    const prototype = Object.getPrototypeOf(item);
    return (prototype === Object.prototype || prototype === null) && Object.values(item).every(member => isJSON(member, depth + 1));
};
if (value !== undefined && isJSON(value, 0))
    return { json: value };
try {
    return { description: String(value) };
} catch (error) {
    return { description: Object.prototype.toString.call(value) };
}
)JS";
}

EvalText evalResultText(const core::Result<std::string>& resultJSON)
{
    if (!resultJSON.has_value())
        return { "Error: " + resultJSON.error().message(), true };
    auto parsed = core::parseJson(resultJSON.value());
    if (parsed.has_value() && parsed.value().is_object()) {
        const auto& answer = parsed.value();
        if (auto json = answer.find("json"); json != answer.end())
            return { json->dump(), false };
        if (auto description = answer.find("description"); description != answer.end() && description->is_string())
            return { description->get<std::string>(), false };
    }
    // Not the wrapper's answer: what the page gave, as it gave it.
    return { resultJSON.value(), false };
}

platform::Rect frameBeside(double width, double height, const platform::Rect& beside, const platform::Rect& visibleFrame)
{
    platform::Rect frame { 0, 0, width, height };
    frame.x = beside.x + beside.width + kBesideGap;
    if (frame.x + width > visibleFrame.x + visibleFrame.width)
        frame.x = beside.x - kBesideGap - width;
    frame.x = std::max(frame.x, visibleFrame.x);
    double top = beside.y + beside.height;
    frame.y = top - height;
    frame.y = std::min(frame.y, visibleFrame.y + visibleFrame.height - height);
    frame.y = std::max(frame.y, visibleFrame.y);
    return frame;
}

} // namespace host
