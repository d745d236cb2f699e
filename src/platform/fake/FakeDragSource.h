#pragma once

#include "platform/DragSource.h"

#include <vector>

namespace platform::fake {

// Drags that start at once and end when the test drops them. A badge's text
// is 7 points a byte wide.
class FakeDragSource final : public DragSource {
public:
    bool isLeftButtonDown() const override { return leftButtonDown; }
    double badgeTextWidth(const std::string& text) const override { return 7.0 * static_cast<double>(text.size()); }
    bool beginDrag(WebView& view, const NativeEvent&, const DragItem& item, Ended ended) override
    {
        if (!dragsStart)
            return false;
        drags.push_back({ &view, item });
        m_ended = std::move(ended);
        return true;
    }

    // The person lets go of the running drag.
    void drop(Point end, DragOperation operation)
    {
        if (auto ended = std::move(m_ended))
            ended(end, operation);
    }

    struct Drag {
        WebView* view;
        DragItem item;
    };
    std::vector<Drag> drags;
    bool leftButtonDown = false;
    bool dragsStart = true;

private:
    Ended m_ended;
};

} // namespace platform::fake
