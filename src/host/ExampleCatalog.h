#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace host {

// One add-on of a catalog example: a ready-made feature an app made from
// that example is offered. `files` maps a path inside the feature's folder
// to its text.
struct ExampleAddon {
    std::string id;
    std::string name;
    std::string suggestion;
    std::string prompt;
    std::string ready;
    double seconds = 0;
    std::map<std::string, std::string> files;

    bool operator==(const ExampleAddon&) const = default;
};

// The catalog of examples apps are made from. This base knows none.
class ExampleCatalog {
public:
    virtual ~ExampleCatalog() = default;
    virtual bool isKnownExample(const std::string& /*exampleId*/) const { return false; }
    // The add-ons of the example the app folder's manifest names, in the
    // catalog's order; none when it names no example the catalog offers.
    virtual std::vector<ExampleAddon> addonsForApp(const std::filesystem::path& /*appFolder*/) const { return {}; }
};

} // namespace host
