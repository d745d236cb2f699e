#pragma once

#include <string>

namespace host {

// The catalog of examples apps are made from. This base knows none.
class ExampleCatalog {
public:
    virtual ~ExampleCatalog() = default;
    virtual bool isKnownExample(const std::string& /*exampleId*/) const { return false; }
};

} // namespace host
