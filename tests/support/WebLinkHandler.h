#pragma once

#include "support/DefaultHandler.h"

namespace test {

// The one default program for https: links of a test process, keeping each
// link it is handed. Shared: the desktop has one default per scheme.
const DefaultHandler& webLinkHandler();

} // namespace test
