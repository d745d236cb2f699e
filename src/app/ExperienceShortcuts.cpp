#include "app/ExperienceShortcuts.h"

#include "app/ShortcutRecorder.h"
#include "app/ShortcutTexts.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <array>

namespace app {

using platform::Modifier;
using platform::ModifierFlags;
using platform::MonitoredEvent;
using Disposition = platform::EventMonitors::Disposition;

namespace {

// The orders in which gestures of several modifiers are judged.
constexpr std::array kHoldOrder = { Modifier::Function, Modifier::Control, Modifier::Shift, Modifier::Alt };
constexpr std::array kDoubleTapOrder = { Modifier::Control, Modifier::Shift, Modifier::Alt, Modifier::Function };

std::optional<std::string> stringMember(const nlohmann::json& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string trimBlanksAndTabs(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<ExperienceShortcuts::Keys> parseKeys(const std::string& text)
{
    auto lowered = lowerCasedShortcutText(text);
    ExperienceShortcuts::Keys keys;
    bool hasKey = false;
    size_t start = 0;
    while (start <= lowered.size()) {
        auto end = lowered.find('+', start);
        if (end == std::string::npos)
            end = lowered.size();
        std::string_view piece(lowered.data() + start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        auto part = trimBlanksAndTabs(piece);
        if (auto modifier = ExperienceShortcuts::modifierFromName(part)) {
            keys.modifiers.insert(*modifier);
        } else if (auto code = platform::keyCodeNamed(part)) {
            keys.keyCode = *code;
            hasKey = true;
        } else {
            return std::nullopt;
        }
    }
    if (!hasKey)
        return std::nullopt;
    return keys;
}

} // namespace

ExperienceShortcuts::ExperienceShortcuts(core::Environment& environment)
    : m_loop(environment.loop())
    , m_eventMonitors(environment.platform().eventMonitors())
    , m_recording(environment.shared<ShortcutRecording>())
{
}

ExperienceShortcuts::~ExperienceShortcuts()
{
    removeShortcutMonitors();
}

std::optional<Modifier> ExperienceShortcuts::modifierFromName(std::string_view name)
{
    return platform::modifierNamed(lowerCasedShortcutText(name));
}

std::optional<ExperienceShortcuts::Shortcut> ExperienceShortcuts::parseShortcutItem(const nlohmann::json& item)
{
    if (!item.is_object())
        return std::nullopt;
    Shortcut shortcut;
    shortcut.action = stringMember(item, "action");
    shortcut.event = stringMember(item, "event");
    if (!shortcut.action && !shortcut.event)
        return std::nullopt;

    if (auto name = stringMember(item, "doubleTap"); name && modifierFromName(*name)) {
        shortcut.trigger = DoubleTap { *modifierFromName(*name) };
        return shortcut;
    }
    if (auto name = stringMember(item, "hold"); name && modifierFromName(*name)) {
        shortcut.trigger = Hold { *modifierFromName(*name) };
        return shortcut;
    }
    if (auto text = stringMember(item, "keys")) {
        auto keys = parseKeys(*text);
        if (!keys)
            return std::nullopt;
        shortcut.trigger = *keys;
        return shortcut;
    }
    return std::nullopt;
}

void ExperienceShortcuts::installShortcutMonitors(const nlohmann::json& items)
{
    removeShortcutMonitors();
    if (items.is_array()) {
        for (const auto& item : items)
            if (auto shortcut = parseShortcutItem(item))
                m_shortcuts.push_back(std::move(*shortcut));
    }
    if (m_shortcuts.empty())
        return;

    using Mask = platform::EventMonitors::Mask;
    auto keep = [this](std::optional<platform::EventMonitors::Token> token) {
        if (token)
            m_monitors.push_back(*token);
    };
    auto weak = m_weakFactory.makeWeakPtr();
    keep(m_eventMonitors.addGlobalMonitor(Mask::KeyDown, [weak](const MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->keyDown(event, Path::Global);
    }));
    keep(m_eventMonitors.addLocalMonitor(Mask::KeyDown, [weak](const MonitoredEvent& event) {
        auto* self = weak.get();
        return self ? self->keyDown(event, Path::Local) : Disposition::Pass;
    }));
    keep(m_eventMonitors.addGlobalMonitor(Mask::FlagsChanged, [weak](const MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->modifiersChanged(event);
    }));
    keep(m_eventMonitors.addLocalMonitor(Mask::FlagsChanged, [weak](const MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->modifiersChanged(event);
        return Disposition::Pass;
    }));
}

void ExperienceShortcuts::removeShortcutMonitors()
{
    for (auto token : m_monitors)
        m_eventMonitors.removeMonitor(token);
    m_monitors.clear();
    m_shortcuts.clear();
    m_soloDown.clear();
    m_lastRelease.clear();
    m_holding.clear();
    m_pressed.clear();
    m_holdTimers.clear();
}

bool ExperienceShortcuts::isRecording() const
{
    return m_recording.isRecordingShortcut();
}

template<typename Gesture>
const ExperienceShortcuts::Shortcut* ExperienceShortcuts::firstGesture(Modifier modifier) const
{
    for (const auto& shortcut : m_shortcuts)
        if (auto* gesture = std::get_if<Gesture>(&shortcut.trigger); gesture && gesture->modifier == modifier)
            return &shortcut;
    return nullptr;
}

Disposition ExperienceShortcuts::keyDown(const MonitoredEvent& event, Path path)
{
    // Any key breaks a double tap under way and ends the holds.
    m_soloDown.clear();
    m_lastRelease.clear();
    for (auto modifier : kHoldOrder) {
        if (!m_pressed.count(modifier) && !m_holding.count(modifier))
            continue;
        m_pressed.erase(modifier);
        cancelHoldTimer(modifier);
        if (m_holding.erase(modifier))
            fireHold(modifier, "cancel");
    }
    if (isRecording())
        return Disposition::Pass;

    auto flags = event.modifiers.restrictedTo(kCombinationModifiers);
    const Shortcut* match = nullptr;
    for (const auto& shortcut : m_shortcuts) {
        auto* keys = std::get_if<Keys>(&shortcut.trigger);
        if (keys && event.keyCode && keys->keyCode == *event.keyCode && keys->modifiers == flags) {
            match = &shortcut;
            break;
        }
    }
    if (!match)
        return Disposition::Pass;
    bool hasEvent = match->event.has_value();
    if (!event.isRepeat)
        fire(*match);
    if (path == Path::Global || hasEvent)
        return Disposition::Pass;
    // The standard editing keys stay with the window.
    if (flags == ModifierFlags(Modifier::Control)) {
        auto characters = lowerCasedShortcutText(event.charactersIgnoringModifiers);
        if (characters == "c" || characters == "v" || characters == "x" || characters == "a" || characters == "z")
            return Disposition::Pass;
    }
    return Disposition::Consume;
}

void ExperienceShortcuts::modifiersChanged(const MonitoredEvent& event)
{
    auto flags = event.modifiers.restrictedTo(kGestureModifiers);
    if (!isRecording())
        runHolds(flags);
    runDoubleTaps(flags);
}

void ExperienceShortcuts::runDoubleTaps(ModifierFlags flags)
{
    for (auto modifier : kDoubleTapOrder) {
        if (!firstGesture<DoubleTap>(modifier))
            continue;
        if (flags == ModifierFlags(modifier)) {
            m_soloDown.insert(modifier);
        } else if (flags.contains(modifier)) {
            m_soloDown.erase(modifier);
            m_lastRelease.erase(modifier);
        } else if (m_soloDown.erase(modifier)) {
            auto now = m_loop.now();
            auto last = m_lastRelease.find(modifier);
            if (last != m_lastRelease.end() && now - last->second <= kDoubleTapInterval) {
                m_lastRelease.erase(last);
                fire(*firstGesture<DoubleTap>(modifier));
            } else {
                m_lastRelease[modifier] = now;
            }
        }
    }
}

void ExperienceShortcuts::runHolds(ModifierFlags flags)
{
    for (auto modifier : kHoldOrder) {
        if (!firstGesture<Hold>(modifier))
            continue;
        if (flags == ModifierFlags(modifier)) {
            if (m_pressed.count(modifier) || m_holding.count(modifier))
                continue;
            m_pressed.insert(modifier);
            auto timer = std::make_unique<core::Timer>(m_loop);
            timer->startSingleShot(kHoldDelay, [this, modifier] { holdTimerFired(modifier); });
            m_holdTimers[modifier] = std::move(timer);
        } else if (m_pressed.erase(modifier)) {
            // Let go or joined before the hold began: a quick tap does nothing.
            cancelHoldTimer(modifier);
        } else if (m_holding.erase(modifier)) {
            fireHold(modifier, flags.contains(modifier) ? "cancel" : "up");
        }
    }
}

void ExperienceShortcuts::cancelHoldTimer(Modifier modifier)
{
    m_holdTimers.erase(modifier);
}

void ExperienceShortcuts::holdTimerFired(Modifier modifier)
{
    if (!m_pressed.erase(modifier))
        return;
    m_holdTimers.erase(modifier);
    m_holding.insert(modifier);
    fireHold(modifier, "down");
}

void ExperienceShortcuts::fireHold(Modifier modifier, const char* phase)
{
    const Shortcut* hold = firstGesture<Hold>(modifier);
    if (!hold)
        return;
    Shortcut fired = *hold;
    fired.phase = phase;
    fire(std::move(fired));
}

void ExperienceShortcuts::fire(Shortcut shortcut)
{
    m_loop.post([weak = m_weakFactory.makeWeakPtr(), shortcut = std::move(shortcut)] {
        auto* self = weak.get();
        if (self && self->onFire)
            self->onFire(shortcut);
    });
}

} // namespace app
