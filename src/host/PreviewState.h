#pragma once

#include <cstdint>
#include <optional>

namespace host {

// The side of the app window where the preview panel goes.
enum class PreviewSide {
    Right,
    Left,
    Above,
    Below,
};

// What the preview panel of an app window shows and where: the item it was
// asked for, whether it is placed, and the side of the window it goes to.
class PreviewState {
public:
    struct Request {
        std::int64_t id = 0;
        double x = 0, y = 0, width = 0, height = 0;
    };

    const std::optional<Request>& request() const { return m_request; }
    std::optional<std::int64_t> itemId() const { return m_itemId; }
    bool isPlaced() const { return m_placed; }
    PreviewSide side() const { return m_side; }
    void setSide(PreviewSide side) { m_side = side; }

    // A new request: not placed until the page is laid out beside it.
    void setRequest(const Request& request)
    {
        m_request = request;
        m_placed = false;
    }
    // The panel stands beside the request's cell and shows its item.
    void markPlaced()
    {
        if (m_request)
            m_itemId = m_request->id;
        m_placed = true;
    }

    // Forgets the request, the item and the placement; the side stays.
    void clear();

private:
    std::optional<Request> m_request;
    std::optional<std::int64_t> m_itemId;
    bool m_placed = false;
    PreviewSide m_side = PreviewSide::Right;
};

} // namespace host
