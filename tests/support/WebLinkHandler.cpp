#include "support/WebLinkHandler.h"

namespace test {

namespace {

// Made before main, before GLib first reads the desktop's folders.
const DefaultHandler handler("Test Handler", "x-scheme-handler/https", "%u");

} // namespace

const DefaultHandler& webLinkHandler()
{
    return handler;
}

} // namespace test
