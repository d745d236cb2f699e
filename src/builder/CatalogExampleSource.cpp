#include "builder/CatalogExampleSource.h"

namespace builder {

CatalogExample catalogExample(const online::Examples::Example& example)
{
    return CatalogExample {
        .id = example.id,
        .name = example.name,
        .access = example.access,
        .accessWhy = example.accessWhy,
        .build = example.build,
        .withoutAccess = example.withoutAccess,
        .tryIt = example.tryIt,
        .samples = example.samples,
        .draft = example.draft,
        .plan = example.plan,
        .pitch = example.pitch,
        .tag = example.tag,
        .icon = example.icon,
        .prompt = example.prompt,
        .use = example.use,
        .badge = online::Examples::exampleBadge(example.id),
    };
}

CatalogItem catalogItem(const online::Examples::Item& item)
{
    if (const auto* example = std::get_if<online::Examples::Example>(&item.value))
        return CatalogItem { catalogExample(*example) };
    const auto* kind = std::get<const registry::ZelkAIApps::Kind*>(item.value);
    return CatalogItem { CatalogKind { kind->id, kind->name } };
}

std::optional<CatalogExample> CatalogExampleSource::exampleForApp(const std::filesystem::path& appFolder) const
{
    auto example = online::Examples::exampleForApp(appFolder);
    if (!example)
        return std::nullopt;
    return catalogExample(*example);
}

std::optional<std::string> CatalogExampleSource::kindDraft(const std::string& kindId) const
{
    return online::Examples::kindDraft(kindId);
}

} // namespace builder
