#include "system/ColorPick.h"

#include "bridge/BridgeCall.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PersonInputRule.h"
#include "platform/ColorSampler.h"
#include "platform/Platform.h"
#include "system/SystemFamily.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace sys {

namespace {

constexpr const char* kOneAtATime = "pickColor: a colour pick is already running";

} // namespace

ColorPick::ColorPick(core::Environment& environment)
    : m_environment(environment)
    , m_limit(environment.loop())
{
}

ColorPick& ColorPick::shared()
{
    return core::env().shared<ColorPick>();
}

void ColorPick::pickColor(const std::shared_ptr<bridge::BridgeCall>& call, host::HTMLExperienceWindowController& app)
{
    // Input from before the app's latest pick ended was that pick's own.
    auto window = host::kOnBehalfWindow;
    if (auto ended = m_endedAt.find(app.appId()); ended != m_endedAt.end())
        window = std::min(window, m_environment.loop().now() - ended->second);
    if (auto refusal = host::refusalWithoutPerson(app, "pickColor", window)) {
        call->refuse(*refusal);
        return;
    }
    if (m_picking) {
        call->refuse(kOneAtATime);
        return;
    }
    m_picking = true;
    auto& sampler = m_environment.platform().colorSampler();
    m_limit.startSingleShot(kLimit, [&sampler] { sampler.cancelPick(); });
    sampler.pickColor([weak = m_weakFactory.makeWeakPtr(), appId = app.appId(), call](std::optional<platform::SampledColor> color) {
        if (auto* self = weak.get())
            self->picked(appId, call, color);
        else
            call->resolve(nullptr);
    });
}

void ColorPick::picked(const std::string& appId, const std::shared_ptr<bridge::BridgeCall>& call, std::optional<platform::SampledColor> color)
{
    m_picking = false;
    m_limit.invalidate();
    m_endedAt[appId] = m_environment.loop().now();
    call->resolve(color ? nlohmann::json(colorHex(*color)) : nlohmann::json(nullptr));
}

} // namespace sys
