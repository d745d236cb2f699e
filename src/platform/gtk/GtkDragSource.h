#pragma once

#include "platform/DragSource.h"

namespace platform::gtk {

// GTK drags from the sending web view: a file as text/uri-list, a text as
// UTF8_STRING and the other text targets, offered for copying. The image is
// drawn on a cairo surface whose hot spot is its centre.
class GtkDragSource final : public DragSource {
public:
    bool isLeftButtonDown() const override;
    double badgeTextWidth(const std::string& text) const override;
    bool beginDrag(WebView& view, const NativeEvent& event, const DragItem& item, Ended ended) override;
};

} // namespace platform::gtk
