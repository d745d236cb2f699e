#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
class MainWindow;
class WebView;
struct ScriptMessage;
}

namespace mainwindow {

// The program's own modal dialog: a small page laid over a whole window, which
// it dims, with a card holding a title and a short run of steps (type a name,
// tick items in a list, confirm an action). Finishing the last step closes the
// dialog and hands the caller one `Result`; the page's Cancel calls
// `cancelled` when one was given; a dialog closed otherwise calls nothing. One
// dialog at a time. Main thread only.
class OrvaneDialog {
public:
    // One row of a pick step. `icon` is the inner markup of a 24 by 24 stroke
    // icon or the name of one of the dialog's icons; `image`, an image address
    // (only data: addresses load), takes its place when given.
    struct Choice {
        std::string id;
        std::string name;
        std::string sub;
        std::string icon;
        std::optional<std::string> image;
        bool picked = false;
    };
    // A one-line text field taking at most `max` characters; `action` is the main button's text.
    struct NameStep {
        std::string label;
        std::string placeholder;
        std::string value;
        std::string note;
        int max = 0;
        std::string action;
    };
    // Rows with check boxes; any number of them, also none, may be ticked.
    struct PickStep {
        std::string label;
        std::string note;
        std::vector<Choice> choices;
        std::string action;
    };
    // A sentence to confirm; `danger` paints the main button in the danger colour.
    struct ConfirmStep {
        std::string text;
        std::string action;
        bool danger = false;
    };
    // A hidden one-line field for a secret: what is typed is never shown,
    // and the main button also takes an empty field.
    struct SecretStep {
        std::string label;
        std::string placeholder;
        std::string action;
    };
    using Step = std::variant<NameStep, PickStep, ConfirmStep, SecretStep>;

    // The typed name or secret, trimmed (empty without such a step), and the ticked
    // ids in step order and, within a step, in list order.
    struct Result {
        std::string name;
        std::vector<std::string> picked;
    };
    using Completion = std::function<void(Result)>;
    using Cancelled = std::function<void()>;

    // Closes the dialog on screen without its completion, then shows a new
    // one over `parent`, which it holds weakly.
    static void present(std::string title, std::vector<Step> steps, platform::MainWindow& parent, Completion done,
        Cancelled cancelled = nullptr);
    // The dialog on screen; null when there is none.
    static OrvaneDialog* current();

    OrvaneDialog(core::Environment& environment, std::string title, std::vector<Step> steps, platform::MainWindow& parent, Completion done,
        Cancelled cancelled = nullptr);
    ~OrvaneDialog();
    OrvaneDialog(const OrvaneDialog&) = delete;
    OrvaneDialog& operator=(const OrvaneDialog&) = delete;

    // Lays the page over the parent and gives it the keyboard; nothing when the parent is gone.
    void show();
    // Takes the page away, gives the parent the keyboard back and empties
    // the current slot when it holds this dialog (which releases it). Safe
    // to call more than once.
    void close();

    // The description the page draws: "title", "steps" and "icons".
    nlohmann::json spec() const;
    // The filled page template, with the description at its marker.
    std::string page() const;
    // The page lying over the parent while the dialog shows.
    platform::WebView* cover() const { return m_cover.get(); }

private:
    void didReceiveMessage(const platform::ScriptMessage& message);

    core::Environment& m_environment;
    std::string m_title;
    std::vector<Step> m_steps;
    core::WeakPtr<platform::MainWindow> m_parent;
    Completion m_done;
    Cancelled m_cancelled;
    std::unique_ptr<platform::WebView> m_cover;
    std::vector<std::uint64_t> m_observers;
    core::WeakPtrFactory<OrvaneDialog> m_weakFactory { this };
};

} // namespace mainwindow
