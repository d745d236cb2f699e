#pragma once

#include "core/Result.h"

#include <string>
#include <vector>

namespace platform::gtk {

// The mail accounts of the data server's source registry (written by the
// desktop's online accounts and its mail programs).
class EdsMailAccountsBackend {
public:
    // The names of the enabled accounts, in order of name. Blocks.
    static core::Result<std::vector<std::string>> accountNames();
};

} // namespace platform::gtk
