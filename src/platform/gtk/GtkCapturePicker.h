#pragma once

#include "platform/ScreenCapture.h"

#include <functional>
#include <optional>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// A dialog that lists windows and displays to record: the person takes one
// (a double click, or Record) or cancels (Cancel, Escape, closing it).
class GtkCapturePicker {
public:
    using Chosen = std::function<void(std::optional<CaptureChoice>)>;

    GtkCapturePicker() = default;
    ~GtkCapturePicker();
    GtkCapturePicker(const GtkCapturePicker&) = delete;
    GtkCapturePicker& operator=(const GtkCapturePicker&) = delete;

    // Replaces a dialog already shown (its callback is dropped).
    void present(const std::vector<CaptureChoice>& choices, Chosen chosen);

private:
    static void responded(GtkWidget* dialog, int response, void* self) noexcept;
    static void rowActivated(GtkWidget* list, GtkWidget* row, void* self) noexcept;
    void close();
    void answer(std::optional<CaptureChoice> choice);

    GtkWidget* m_dialog = nullptr;
    GtkWidget* m_list = nullptr;
    std::vector<CaptureChoice> m_choices;
    Chosen m_chosen;
};

} // namespace platform::gtk
