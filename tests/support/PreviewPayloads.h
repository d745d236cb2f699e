#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>

namespace test {

// The app's preview payload of the item, turning the loop with `runUntil`
// (a test loop's, or the real one's) until it has come; none when the app
// has none, or it did not come.
template <typename App>
std::optional<nlohmann::json> previewPayloadOf(const App& app, std::int64_t itemId,
    const std::function<bool(const std::function<bool()>&)>& runUntil)
{
    bool came = false;
    std::optional<nlohmann::json> payload;
    app.previewPayload(itemId, [&](std::optional<nlohmann::json> answer) {
        payload = std::move(answer);
        came = true;
    });
    if (!came && !runUntil([&] { return came; }))
        return std::nullopt;
    return payload;
}

} // namespace test
