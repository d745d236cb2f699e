#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// The one hover tip of the program: a small pop-up below a control, shown
// 0.15 s after the pointer came to rest on it. A new show replaces a waiting
// one, so only the last control's tip appears.
class GtkTipPanel {
public:
    static GtkTipPanel& shared();

    // Shows `text` below `anchor` after the delay, unless the anchor is gone
    // or off screen by then. `dark` picks the darker of the two backgrounds.
    void showTip(const std::string& text, GtkWidget* anchor, bool dark);
    // Cancels a waiting show and takes the tip off the screen.
    void hideTip();

    // Shows `tip` while the pointer rests on `control`; a press, leaving it or
    // its window going away hides it. `isDark` is asked at each show.
    static void attach(GtkWidget* control, std::string tip, bool (*isDark)(GtkWidget* control));
    // Replaces the tip of a control `attach` gave one; the next show has it.
    static void setTip(GtkWidget* control, std::string tip);

private:
    GtkTipPanel();
    void place();

    GtkWidget* m_panel = nullptr;
    GtkWidget* m_label = nullptr;
    GtkWidget* m_anchor = nullptr; // weak
    std::string m_text;
    bool m_dark = false;
    unsigned m_pending = 0;
};

} // namespace platform::gtk
