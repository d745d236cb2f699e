#pragma once

namespace bridge {
class BridgeDispatcher;
}

namespace files {

// The page actions "files" and "clipboard". Files: the ops that show a panel
// or only read (open, save, allowFolder, folders, path, list, read, reveal)
// and those that change files (write, move, makeFolder, trash). Pages name
// files by the ids of FileHandles; an op it doesn't know is not taken. While
// the builder tests the app no panel opens: open answers [], allowFolder
// null, and save writes into the app's .support/test-saves.
void installFilesFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace files
