#pragma once

#include <string>

namespace host {

class HTMLExperienceWindowController;
class ZelkWebView;

// Tells the pages that may show a collection that one of its documents
// changed: the page event "store" with {"collection", "id", "change"} goes to
// the main, preview, overlay and background pages and the surfaces of every
// app that shares the writer's documents, the pieces of its project in the
// project's order (else the writer alone). A piece without a controller gets
// one, made and kept but not started, so its pages hear nothing yet.
// `toldItself` is a page that raises the event itself from its answer (the
// page API does for its own writes): it is skipped.
void storeEventFeed(HTMLExperienceWindowController& writer, const std::string& collection, const std::string& id,
    const std::string& change, const ZelkWebView* toldItself = nullptr);

} // namespace host
