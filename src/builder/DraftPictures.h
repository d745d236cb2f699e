#pragma once

#include "builder/PlanDiagram.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace builder {

// Pictures of design drafts for the chat page's draft cards: a PNG of the
// draft page at its window's size, drawn off screen once per page version
// and kept beside the page (.support/draft.png, .support/draft-<version>.png)
// while it is as new as the page. Main thread only.

// What the page's draft renderer gets: the piece and version as they were
// asked for, the picture as a PNG data URL (null without one) and its size
// in points (0 × 0 when there is no draft).
nlohmann::json draftPictureMessage(const std::string& piece, const std::string& version, const std::optional<std::string>& png,
    double width, double height);

// Answers planDiagram.draft with that message.
void postDraftPicture(const std::optional<std::string>& png, double width, double height, const PlanAnswerTarget& answer,
    const std::string& piece, const std::string& version);

// Answers the page's request for the picture of the draft `id` (a version of
// digits, else the live draft) in `folder`: at once when the draft is missing
// or its stored picture is current, else once the page has been drawn (the
// new picture is stored, replacing the old one).
void sendDraftPicture(const std::filesystem::path& folder, const std::string& id, const std::string& piece, const std::string& version,
    PlanAnswerTarget answer);

// The page a draft picture is drawn from gets the current app's design tokens
// before its own content, in the dark look when `dark`.
std::string draftStyleScript(bool dark);

// The width and height in pixels of PNG bytes; nothing for bytes that are no PNG.
std::optional<std::pair<double, double>> pngPixelSize(std::string_view bytes);

} // namespace builder
