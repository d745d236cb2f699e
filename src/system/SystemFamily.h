#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bridge {
class BridgeDispatcher;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
struct SampledColor;
}

namespace sys {

// The page actions about this computer, asked at the system step and taking
// only these four:
// - system: stats(), user(), focused(), apps(), installed(), front(),
//   quit(app, {force}), launch(app), keepAwake(on, {display}), icon(app, {size});
// - pickColor(): the person picks a colour on the screen, "#rrggbb" or null;
//   one at a time, right after the person's input in the app (ColorPick);
// - ocr(source, {languages}): the text in a file the person gave or an image
//   of the app's folder;
// - windows: list(), place(id, to), focus(id) of other programs' windows.
// quit, launch and windows need the automation access; focused and windows
// need the accessibility trust. In a builder test run what would act on the
// computer is logged and answered as if done, with made-up answers for
// focused, pickColor and windows.list.
void installSystemFamily(bridge::BridgeDispatcher& dispatcher);

// {name, first}: the account's full name, the first comma-separated field of
// its passwd GECOS text, trimmed of spaces and tabs, and its first word.
nlohmann::json userRecord(const std::string& gecos);

// "#rrggbb": each component times 255, rounded half away from zero and held
// between 0 and 255.
std::string colorHex(const platform::SampledColor& color);

// The windows a test pretends are open: TextEdit's, then one for each other
// program `launch` pretended to start, each 60 points right and 40 down of
// the one before.
nlohmann::json madeUpWindows(const std::vector<std::string>& launched);

// The file an ocr source names: a file id of the app, taken as it is mapped,
// else an existing file inside the app's folder, links resolved on both sides.
std::optional<std::filesystem::path> ocrSourceURL(const host::HTMLExperienceWindowController& app, const std::string& source);

} // namespace sys
