#pragma once

#include "platform/ColorSampler.h"

#include <utility>

namespace platform::fake {

// A pick that waits until the test plays the person.
class FakeColorSampler final : public ColorSampler {
public:
    void pickColor(Picked done) override
    {
        answer(std::nullopt);
        ++picks;
        m_pending = std::move(done);
    }

    void cancelPick() override { answer(std::nullopt); }

    bool isPicking() const { return static_cast<bool>(m_pending); }
    // The person clicks a colour, or cancels with none.
    void answer(std::optional<SampledColor> color)
    {
        if (auto done = std::exchange(m_pending, nullptr))
            done(color);
    }

    int picks = 0;

private:
    Picked m_pending;
};

} // namespace platform::fake
