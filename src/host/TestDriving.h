#pragma once

#include "core/Result.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

// The builder's test tools as the page meets them: presses turned into
// input, the click's element found by script, a script's answer as text,
// and where a launched check puts the window. Pure functions.

// One unit of synthetic input: a key event, or a click on the element a CSS
// selector names in the main page.
struct TestStep {
    enum class Kind { Key, Click };
    Kind kind = Kind::Key;
    platform::SyntheticKey key;
    std::string selector;
};

struct TestPresses {
    std::vector<TestStep> steps;
    // "Unknown key: " and the entry as written, for each entry left out.
    std::vector<std::string> problems;
};

// Each entry is "click:" and a selector, "type:" and text (a press and a
// release per character, shifted when it is upper-case), or a key
// combination such as "cmd+shift+enter": any case and order, modifier names
// as in shortcut texts, the last other part the key.
TestPresses parseTestPresses(const std::vector<std::string>& entries);

// The body of an async function that finds the element the argument `sel`
// names, scrolls it into view and answers {problem} or {x, y, covered}: its
// centre in the view and what lies on top of it there, if anything else does.
extern const char* const kClickLocatorScript;

// A click's outcome: the point to press (view coordinates, origin top-left),
// and the line for the log: a problem (no point), or a note that something
// covers the element (it is still clicked).
struct ClickOutcome {
    std::optional<platform::Point> point;
    std::optional<std::string> line;
};
ClickOutcome readClickResult(const core::Result<std::string>& resultJSON, const std::string& selector);

// Wraps a builder script (an async function body) so that its answer tells a
// JSON value from one that is only described (undefined, a node, a function).
std::string evalScriptBody(const std::string& script);
struct EvalText {
    std::string text;
    bool isError = false;
};
// The wrapped script's answer as the builder reads it: JSON text, a plain
// description, or "Error: " and the failure.
EvalText evalResultText(const core::Result<std::string>& resultJSON);

// A launched check's window beside the builder's window: 16 points to its
// right, else to its left, never left of the visible frame; top edges
// aligned, then kept inside the visible frame vertically. Frames are y-up.
platform::Rect frameBeside(double width, double height, const platform::Rect& beside, const platform::Rect& visibleFrame);

} // namespace host
