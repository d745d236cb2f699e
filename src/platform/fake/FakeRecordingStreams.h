#pragma once

#include "platform/RecordingStreams.h"

namespace platform::fake {

// The streams the test sets; `change()` acts like the server telling of one.
class FakeRecordingStreams final : public RecordingStreams {
public:
    void watch(std::function<void()> changed) override
    {
        ++watches;
        m_changed = std::move(changed);
    }
    std::vector<Stream> list() override { return streams; }

    void change()
    {
        if (m_changed)
            m_changed();
    }

    std::vector<Stream> streams;
    int watches = 0;

private:
    std::function<void()> m_changed;
};

} // namespace platform::fake
