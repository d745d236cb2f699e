#include "system/TypingWatch.h"

#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "system/FocusedElement.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <unistd.h>

namespace sys {

namespace {

constexpr const char* kAccessKind = "typing";

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// Roles whose editable text is no text field of the person's.
bool isNonTextRole(const std::string& word)
{
    return word == "AXWebArea" || word == "AXSlider" || word == "AXCheckBox" || word == "AXRadioButton" || word == "AXPopUpButton";
}

// Window-frame coordinates (y up from the primary screen's bottom) to the
// top-left ones, with `top` the primary screen's top edge.
platform::Rect topLeft(const platform::Rect& frame, double top)
{
    return { frame.x, top - (frame.y + frame.height), frame.width, frame.height };
}

std::optional<platform::Rect> intersection(const platform::Rect& a, const platform::Rect& b)
{
    double left = std::max(a.x, b.x), right = std::min(a.x + a.width, b.x + b.width);
    double top = std::max(a.y, b.y), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right - left <= 0 || bottom - top <= 0)
        return std::nullopt;
    return platform::Rect { left, top, right - left, bottom - top };
}

// FNV-1a: the same on every run, unlike std::hash.
std::uint32_t stableHash(const std::string& text)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

TypingWatch::TypingWatch(core::Environment& environment)
    : m_environment(environment)
    , m_timer(environment.loop())
    , m_stillTimer(environment.loop())
{
    auto& notifications = environment.notifications();
    auto refresh = [this](const core::Notification&) { refreshTypingWatch(); };
    for (const std::string& name : { std::string(host::ExperienceSettings::kAccessDidChange),
             core::Identity::shared().notificationName(core::kAppOnOffChanged),
             core::Identity::shared().notificationName(core::kPermissionsDidChange) })
        m_observers.push_back(notifications.addObserver(name, nullptr, core::Delivery::PostingThread, refresh));
    host::HostServices::shared().addObserver(*this);
}

TypingWatch::~TypingWatch()
{
    if (m_timer.isValid())
        m_environment.platform().accessibility().watchTextChanges({});
    host::HostServices::shared().removeObserver(*this);
    for (auto token : m_observers)
        m_environment.notifications().removeObserver(token);
}

TypingWatch& TypingWatch::shared()
{
    return core::env().shared<TypingWatch>();
}

void TypingWatch::accessibilityGranted(host::HTMLExperienceWindowController&)
{
    refreshTypingWatch();
}

std::vector<host::HTMLExperienceWindowController*> TypingWatch::typingTargets() const
{
    std::vector<host::HTMLExperienceWindowController*> targets;
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        host::ExperienceSettings settings(controller->appId());
        if (settings.isAppOn() && settings.hasAccess(kAccessKind))
            targets.push_back(controller);
    }
    return targets;
}

void TypingWatch::refreshTypingWatch()
{
    if (!typingTargets().empty() && m_environment.platform().application().isAccessibilityTrusted()) {
        if (!m_timer.isValid()) {
            m_timer.startRepeating(kTick, [this] { typingTick(); });
            m_environment.platform().accessibility().watchTextChanges(
                [this](const std::string& busName, const std::string& path) { textChanged(busName, path); });
        }
        return;
    }
    if (m_timer.isValid())
        m_environment.platform().accessibility().watchTextChanges({});
    m_timer.invalidate();
    m_stillTimer.invalidate();
    m_heardChangeAt.reset();
    m_last.reset();
    m_sent.reset();
    m_inField = false;
    m_waitedForKeyboard = false;
}

long TypingWatch::utf16Length(const std::string& text, long characters)
{
    long units = 0, seen = 0;
    for (size_t index = 0; index < text.size() && (characters < 0 || seen < characters); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if ((byte & 0xC0) == 0x80)
            continue;
        ++seen;
        // Four-byte sequences are the code points beyond the first plane: a surrogate pair.
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::optional<TypingWatch::Field> TypingWatch::focusedField()
{
    bool keyboardMoving = false;
    return readFocusedField(keyboardMoving);
}

std::optional<TypingWatch::Field> TypingWatch::readFocusedField(bool& keyboardMoving)
{
    auto& platform = m_environment.platform();
    auto front = platform.application().frontmostApplication();
    keyboardMoving = !front;
    if (!front || front->isThisProgram || front->processId == getpid())
        return std::nullopt;
    auto element = FocusedElement::focusedElement(platform, *front);
    keyboardMoving = !element;
    if (!element)
        return std::nullopt;
    auto roleName = element->roleName();
    if (roleName == "password text")
        return std::nullopt;
    auto word = FocusedElement::roleWordOf(*element);
    if (!FocusedElement::isTextEntryRole(word) && (!element->hasEditableText() || isNonTextRole(word)))
        return std::nullopt;
    // Characters are never fewer than UTF-16 units: a longer count is too long.
    auto count = element->characterCount();
    if (!count || *count > kLongest)
        return std::nullopt;
    auto text = element->text();
    if (!text)
        return std::nullopt;
    long units = utf16Length(*text);
    if (units > kLongest)
        return std::nullopt;

    Field field;
    field.busName = element->busName();
    field.path = element->path();
    field.app = front->localizedName.value_or("");
    field.bundleId = front->bundleIdentifier.value_or("");
    field.pid = front->processId;
    field.text = std::move(*text);
    // The selection, else the caret, else the end; the bus counts characters.
    if (auto selected = element->selection()) {
        field.selectionStart = utf16Length(field.text, selected->start);
        field.selectionLength = utf16Length(field.text, selected->end) - field.selectionStart;
    } else if (auto caret = element->caretOffset())
        field.selectionStart = utf16Length(field.text, *caret);
    else
        field.selectionStart = units;

    auto screens = platform.screens();
    double top = screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
    if (auto frame = element->frame()) {
        field.frame = topLeft(*frame, top);
        if (auto window = element->windowFrame())
            if (auto inside = intersection(field.frame, topLeft(*window, top)))
                field.frame = *inside;
    }
    field.element = std::move(element);
    return field;
}

std::string TypingWatch::fieldIdentifier(const Field& field)
{
    return std::to_string(field.pid) + "-" + std::to_string(stableHash(field.busName + "\n" + field.path));
}

nlohmann::json TypingWatch::frameOnScreen(const platform::Rect& rect, const std::vector<platform::Screen>& screens)
{
    if (screens.empty())
        return { { "x", rect.x }, { "y", rect.y }, { "width", rect.width }, { "height", rect.height } };
    const auto& primary = screens.front().frame;
    platform::Rect flipped { rect.x, primary.y + primary.height - (rect.y + rect.height), rect.width, rect.height };
    const platform::Screen* shown = &screens.front();
    for (const auto& screen : screens)
        if (intersection(screen.frame, flipped)) {
            shown = &screen;
            break;
        }
    const auto& visible = shown->visibleFrame;
    return { { "x", std::round(flipped.x - visible.x) }, { "y", std::round(visible.y + visible.height - (flipped.y + flipped.height)) },
        { "width", std::round(rect.width) }, { "height", std::round(rect.height) } };
}

nlohmann::json TypingWatch::fieldDetail(const Field& field) const
{
    return { { "app", field.app }, { "bundleId", field.bundleId }, { "text", field.text },
        { "selection", { { "start", field.selectionStart }, { "length", field.selectionLength } } },
        { "frame", frameOnScreen(field.frame, m_environment.platform().screens()) }, { "field", fieldIdentifier(field) } };
}

void TypingWatch::typingTick()
{
    bool keyboardMoving = false;
    auto field = readFocusedField(keyboardMoving);
    // The desktop hands the keyboard over in steps: the program leaving lets
    // go of it, the window manager names the next one, which then takes it.
    // A tick in between is let pass once before the person counts as having
    // left text fields.
    if (!field && keyboardMoving && m_inField && !m_waitedForKeyboard) {
        m_waitedForKeyboard = true;
        return;
    }
    m_waitedForKeyboard = false;
    if (!field) {
        if (m_inField) {
            m_inField = false;
            nlohmann::json left { { "app", nullptr }, { "bundleId", nullptr }, { "text", nullptr } };
            if (m_last) {
                left["app"] = m_last->app;
                left["bundleId"] = m_last->bundleId;
            }
            sendTypingEvent(left);
        }
        m_last.reset();
        m_sent.reset();
        m_changedAt.reset();
        m_heardChangeAt.reset();
        return;
    }
    auto now = m_environment.loop().now();
    auto heard = std::exchange(m_heardChangeAt, std::nullopt);
    if (!m_last || !m_last->sameElement(*field)) {
        m_sent.reset();
        m_changedAt = now;
    } else if (m_last->text == field->text) {
        // The news of a change this tick's read already held came late.
        if (m_changedAt && heard)
            m_changedAt = std::max(*m_changedAt, *heard);
    } else {
        m_changedAt = heard.value_or(now);
        if (m_sent && !m_busyTold) {
            m_busyTold = true;
            sendTypingEvent({ { "app", field->app }, { "bundleId", field->bundleId }, { "field", fieldIdentifier(*field) }, { "typing", true } });
        }
    }
    m_last = field;
    m_inField = true;
    if (!m_changedAt)
        return;
    if (now - *m_changedAt < kStill) {
        armStillTimer();
        return;
    }
    if (m_sent == field->text || isBlank(field->text))
        return;
    m_sent = field->text;
    m_changedAt.reset();
    m_busyTold = false;
    sendTypingEvent(fieldDetail(*field));
}

void TypingWatch::textChanged(const std::string& busName, const std::string& path)
{
    if (!m_last || m_last->busName != busName || m_last->path != path)
        return;
    m_heardChangeAt = m_environment.loop().now();
    m_stillTimer.startSingleShot(kStill, [this] { typingTick(); });
}

void TypingWatch::armStillTimer()
{
    auto due = *m_changedAt + kStill - m_environment.loop().now();
    m_stillTimer.startSingleShot(std::chrono::duration_cast<core::Duration>(due), [this] { typingTick(); });
}

void TypingWatch::sendTypingEvent(const nlohmann::json& detail)
{
    // An app under a builder test hears none of the person's typing, as
    // `typing.now` answers it with a made-up field: the coding agent reads
    // what a test's page sees.
    for (auto* controller : typingTargets())
        if (!controller->isTesting())
            controller->sendAppEvent(kAccessKind, detail);
}

void installTypingWatch()
{
    bridge::ZelkAIFoundations::shared().addStartStep([] { TypingWatch::shared().refreshTypingWatch(); });
}

} // namespace sys
