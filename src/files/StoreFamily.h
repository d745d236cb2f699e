#pragma once

namespace bridge {
class BridgeDispatcher;
}

namespace files {

// The core action "store": the page calls put, get, list, count and remove on
// the app's documents, filed under its project's id (else its own), so the
// pieces of a project share their collections. A write is announced to every
// page of those apps after the reply. While the builder tests an app, its
// calls reach the store's test copy and each write adds a line to the test log.
void installStoreFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace files
