#include "app/ShortcutRecorder.h"

#include "app/ExperienceShortcuts.h"
#include "core/Environment.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"

#include <array>
#include <string_view>

namespace app {

using platform::Modifier;
using platform::ModifierFlags;
using platform::MonitoredEvent;
using Disposition = platform::EventMonitors::Disposition;

namespace {

// The recorder's modifiers with the names it writes, in the order it writes them.
struct RecorderName {
    Modifier modifier;
    std::string_view name;
};
constexpr std::array<RecorderName, 4> kRecorderModifierNames = { {
    { Modifier::Control, "ctrl" },
    { Modifier::Alt, "option" },
    { Modifier::Shift, "shift" },
    { Modifier::Function, "fn" },
} };

std::string_view recorderName(Modifier modifier)
{
    for (const auto& entry : kRecorderModifierNames)
        if (entry.modifier == modifier)
            return entry.name;
    return {};
}

constexpr std::uint16_t kEscapeCode = 53;
constexpr std::uint16_t kDeleteCode = 51;
constexpr std::uint16_t kForwardDeleteCode = 117;

} // namespace

ShortcutRecorder::ShortcutRecorder(core::Environment& environment, Done done)
    : m_loop(environment.loop())
    , m_eventMonitors(environment.platform().eventMonitors())
    , m_recording(environment.shared<ShortcutRecording>())
    , m_done(std::move(done))
    , m_soloSince(m_loop.now())
{
}

ShortcutRecorder::~ShortcutRecorder()
{
    // A recorder let go while it records ends its recording without a word.
    for (auto token : m_monitors)
        m_eventMonitors.removeMonitor(token);
    if (!m_monitors.empty())
        m_recording.m_recording = false;
}

std::unique_ptr<ShortcutRecorder> ShortcutRecorder::startShortcutRecorder(core::Environment& environment, Done done)
{
    std::unique_ptr<ShortcutRecorder> recorder(new ShortcutRecorder(environment, std::move(done)));
    recorder->m_recording.m_recording = true;

    using Mask = platform::EventMonitors::Mask;
    auto weak = recorder->m_weakFactory.makeWeakPtr();
    auto& monitors = recorder->m_eventMonitors;
    auto keep = [&recorder](std::optional<platform::EventMonitors::Token> token) {
        if (token)
            recorder->m_monitors.push_back(*token);
    };
    keep(monitors.addLocalMonitor(Mask::KeyDown, [weak](const MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->keyDown(event);
        return Disposition::Pass;
    }));
    keep(monitors.addLocalMonitor(Mask::FlagsChanged, [weak](const MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->modifiersChanged(event);
        return Disposition::Pass;
    }));
    keep(monitors.addGlobalMonitor(Mask::FlagsChanged, [weak](const MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->modifiersChanged(event);
    }));
    return recorder;
}

void ShortcutRecorder::stopShortcutRecorder()
{
    finishRecording(std::nullopt);
}

void ShortcutRecorder::finishRecording(const std::optional<std::string>& text)
{
    if (m_monitors.empty())
        return;
    for (auto token : m_monitors)
        m_eventMonitors.removeMonitor(token);
    m_monitors.clear();
    m_recording.m_recording = false;
    // `done` may let the recorder go.
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(text);
}

Disposition ShortcutRecorder::keyDown(const MonitoredEvent& event)
{
    auto flags = event.modifiers.restrictedTo(kCombinationModifiers);
    std::optional<std::uint16_t> code = event.keyCode;
    if (flags.isEmpty() && code == kEscapeCode) {
        finishRecording(std::nullopt);
    } else if (flags.isEmpty() && (code == kDeleteCode || code == kForwardDeleteCode)) {
        finishRecording(std::string("none"));
    } else if (auto name = code ? platform::keyNameForCode(*code) : std::nullopt; !name) {
        finishRecording(std::string("unknown"));
    } else {
        std::string text;
        for (const auto& entry : kRecorderModifierNames) {
            if (entry.modifier != Modifier::Function && flags.contains(entry.modifier)) {
                text += entry.name;
                text += '+';
            }
        }
        text += *name;
        finishRecording(text);
    }
    return Disposition::Pass;
}

void ShortcutRecorder::modifiersChanged(const MonitoredEvent& event)
{
    auto flags = event.modifiers.restrictedTo(kGestureModifiers);
    for (const auto& entry : kRecorderModifierNames) {
        if (flags == ModifierFlags(entry.modifier)) {
            if (m_soloDown != entry.modifier) {
                m_soloDown = entry.modifier;
                m_soloSince = m_loop.now();
            }
            return;
        }
    }
    if (flags.isEmpty() && m_soloDown) {
        soloModifierReleased(*m_soloDown);
        return;
    }
    m_soloDown.reset();
}

void ShortcutRecorder::soloModifierReleased(Modifier modifier)
{
    m_soloDown.reset();
    auto now = m_loop.now();
    auto name = std::string(recorderName(modifier));
    if (now - m_soloSince >= kHoldTime) {
        finishRecording("hold:" + name);
        return;
    }
    if (m_lastTap && m_lastTap->modifier == modifier && now - m_lastTap->at <= kDoubleTapInterval) {
        finishRecording("double:" + name);
        return;
    }
    m_lastTap = Tap { modifier, now };
}

} // namespace app
