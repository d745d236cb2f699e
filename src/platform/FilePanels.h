#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Window;

// What a file panel asks the person for.
enum class FilePanelKind {
    Open, // existing files, no folders
    Save, // a new or replaced file's location
    ChooseFolder, // an existing folder
};

struct FilePanelRequest {
    FilePanelKind kind = FilePanelKind::Open;
    // Open: more than one file may be chosen.
    bool multiple = false;
    // Open and save: only files of these MIME types are offered; empty offers all.
    std::vector<std::string> mimeTypes;
    // The folder it starts in; none leaves the panel at its own default place.
    std::optional<std::filesystem::path> startFolder;
    // Save: the name it proposes.
    std::string suggestedName;
    // The title of the button that confirms; empty keeps the panel's own.
    std::string acceptLabel;
    // A line shown with the panel; empty shows none.
    std::string message;
    // Shown modal for this window and kept above it; none: modal for the whole program.
    Window* parent = nullptr;
};

// Open, save and folder panels. A panel is shown at once and answers later,
// on the main loop: the chosen paths in the panel's order, or an empty list
// when the person cancelled.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    using Completion = std::function<void(std::vector<std::filesystem::path> chosen)>;
    virtual void runPanel(const FilePanelRequest& request, Completion completion) = 0;
};

} // namespace platform
