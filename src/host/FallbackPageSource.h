#pragma once

#include <string>

namespace host {

// What a default page shown instead of a failed one is made of: the style
// sheets it gets inline (design system, kit) and the default preview page.
// This base answers empty texts.
class FallbackPageSource {
public:
    virtual ~FallbackPageSource() = default;
    virtual std::string designSystemCSS() const { return {}; }
    virtual std::string kitCSS() const { return {}; }
    virtual std::string defaultPreviewPage() const { return {}; }
};

} // namespace host
