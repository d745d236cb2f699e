#pragma once

#include <memory>

namespace bridge {
class BridgeCall;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace files {

// The files ops that change the disk, each told in the app's Activity
// ("Wrote *Downloads/a.txt*"). The caller has checked Files for move,
// makeFolder and trash. In a builder test they change nothing and log what
// they would have done.

// write(id, data, {as}): any file the app has an id for, written through a
// temporary file renamed over it.
void writeFileOp(host::HTMLExperienceWindowController& controller, const std::shared_ptr<bridge::BridgeCall>& call);
// move(id, folderId, {name}): never overwrites; a taken name becomes
// "name 2.ext", "name 3.ext" and so on.
void moveOp(host::HTMLExperienceWindowController& controller, const std::shared_ptr<bridge::BridgeCall>& call);
// makeFolder(parentId, name)
void makeFolderOp(host::HTMLExperienceWindowController& controller, const std::shared_ptr<bridge::BridgeCall>& call);
// trash(id): something inside an allowed folder, not the folder itself.
void trashOp(host::HTMLExperienceWindowController& controller, const std::shared_ptr<bridge::BridgeCall>& call);

} // namespace files
