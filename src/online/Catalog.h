#pragma once

#include "online/SignedFile.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {
class Environment;
}

namespace online {

// The signed catalog of examples, connectable services and gallery picks,
// with the bundled examples.json as its fallback. Main thread.
class Catalog {
public:
    explicit Catalog(core::Environment& environment);
    ~Catalog();

    static Catalog& shared();

    // The catalog in use (possibly empty); never fails.
    const nlohmann::json& currentCatalog();
    // The bundled examples.json when it is an acceptable catalog, else empty.
    const nlohmann::json& resourceCatalog();
    // Where the services directory reads "connectors" and "categories": the
    // catalog in use when its "connectors" is an array, else the bundled one.
    const nlohmann::json& catalogConnectors();
    // Raised by one with each downloaded catalog installed.
    std::int64_t catalogGeneration() const { return m_file.generation(); }

    void startCatalogRefresh() { m_file.startRefresh(); }
    // `done` runs on the main thread once the download has been dealt with.
    void refreshCatalog(std::function<void()> done = {}) { m_file.refresh(std::move(done)); }

private:
    SignedFile m_file;
    std::unique_ptr<nlohmann::json> m_resource;
};

// Whether the bytes are a JSON object with an "examples" object and no
// integer "schema" of 2 or more; the object goes into `catalog`.
bool decodeCatalog(std::string_view bytes, nlohmann::json& catalog);

// Whether dotted version `a` is `b` or later, part by part as integers (a part
// that is not a whole decimal integer counts as 0, empty parts are dropped).
bool versionAtLeast(std::string_view a, std::string_view b);

} // namespace online
