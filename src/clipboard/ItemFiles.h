#pragma once

#include "clipboard/PictureEncoding.h"
#include "host/ClipboardItem.h"

#include <filesystem>
#include <optional>
#include <string>

namespace clipboard {

class DatabaseManager;

// Text and picture entries written out as files, for opening, sharing and
// dragging them into other programs. Each file gets a folder of its own
// (a fresh UUID) inside one folder of the temporary directory that only the
// person may enter; the files are readable by the person alone. They are
// never removed here.
class ItemFiles {
public:
    ItemFiles() = delete;

    // "<temporary>/<data folder name>-items".
    static std::filesystem::path rootFolder();
    // The entry's own title when it has one, else "Zelk"; "/" and ":" become
    // "-"; at most 60 characters.
    static std::string baseName(const host::ClipboardItem& item);

    struct Written {
        std::filesystem::path file;
        // A picture entry's PNG as written.
        std::optional<PNGPicture> picture;
    };
    // A text or link entry as "<base>.txt" (the link when it has one), a
    // picture as "<base>.png" (its bytes read from the history when the entry
    // came without). None for a file entry, an entry without content, a
    // picture that can't be read or a file that can't be written.
    static std::optional<Written> writeItemFile(const host::ClipboardItem& item, DatabaseManager& database);
};

} // namespace clipboard
