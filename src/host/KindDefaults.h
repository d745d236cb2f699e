#pragma once

#include "host/ShippedDefaults.h"

#include <string>
#include <string_view>

namespace host {

// What a built-in kind gives a new app folder, from the templates under
// resources/templates/<kind>/: its default files (templates with "{{name}}"
// placeholders), the marker that every default index.html of the kind
// carries, and its default manifest text. A kind without templates, or an
// unknown kind, has none of these.
struct KindDefaults {
    DefaultFiles files;
    std::string marker;
    std::string manifest;

    static KindDefaults of(std::string_view kindId);
};

} // namespace host
