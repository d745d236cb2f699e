#pragma once

#include "builder/ExampleCatalog.h"

#include <map>
#include <optional>
#include <string>

namespace test {

// A catalog of the test's own: one example for every app folder (or none),
// and design drafts by kind id.
class FixedExamples final : public builder::ExampleSource {
public:
    explicit FixedExamples(std::optional<builder::CatalogExample> example, std::map<std::string, std::string> kindDrafts = {})
        : m_example(std::move(example))
        , m_kindDrafts(std::move(kindDrafts))
    {
    }

    std::optional<builder::CatalogExample> exampleForApp(const std::filesystem::path&) const override { return m_example; }
    std::optional<std::string> kindDraft(const std::string& kindId) const override
    {
        auto found = m_kindDrafts.find(kindId);
        if (found == m_kindDrafts.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::optional<builder::CatalogExample> m_example;
    std::map<std::string, std::string> m_kindDrafts;
};

} // namespace test
