#pragma once

#include "host/ExampleCatalog.h"

namespace online {

// The app host's view of the catalog: an app made from an example the
// catalog names keeps its own page when its folder is prepared, and is
// offered that example's add-ons.
class KnownExamples final : public host::ExampleCatalog {
public:
    bool isKnownExample(const std::string& exampleId) const override;
    std::vector<host::ExampleAddon> addonsForApp(const std::filesystem::path& appFolder) const override;
};

} // namespace online
