#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The program's icon set, the embedded resource "lucide-icons.json": a JSON
// object with "version", "license", "icons" (name → the elements inside an
// <svg>), "tags" (name → search words) and "nativePaths" (more path data
// that counts as drawn from the set). A missing resource, or one that is not
// an object, is an empty set.
class IconSet {
public:
    // Each icon file: this tag, the body, "</svg>" and a line feed.
    static constexpr std::string_view kOpeningTag = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                                                    "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
                                                    "stroke-linecap=\"round\" stroke-linejoin=\"round\">";
    static constexpr std::string_view kResourceName = "lucide-icons.json";

    // The set of the embedded resource, read once.
    static const IconSet& shared();
    explicit IconSet(std::optional<std::string_view> resourceText);

    struct Entry {
        std::string name;
        std::string body;
        // The search words joined by single spaces; empty without words.
        std::string words;
        bool operator==(const Entry&) const = default;
    };

    // Name → body for every given name the set holds, also under an older
    // name of an icon; others are left out.
    std::map<std::string, std::string> iconSVG(const std::vector<std::string>& names) const;
    // One icon's body from resource text, also under an older name, without
    // keeping the rest of the set: the parser drops every other icon as it
    // reads. The same answer as iconSVG of the set the text makes, where
    // every icon is a string.
    static std::optional<std::string> iconBody(std::string_view resourceText, const std::string& name);
    // The set's version from resource text, read without the icons.
    static std::optional<std::string> resourceVersion(std::string_view resourceText);
    // The whole catalogue in ascending order of name.
    std::vector<Entry> searchIcons() const;
    // Every d="…" of the bodies, and the resource's "nativePaths".
    const std::set<std::string>& nativeIconPaths() const { return m_nativePaths; }

    // Writes one SVG file per icon, INDEX.txt, LICENSE and VERSION (last)
    // into `folder`, removing what was there, unless its VERSION already holds
    // the set's version. Does nothing without a version or icons. Errors are
    // ignored.
    void writeIconsFolder(const std::filesystem::path& folder) const;

    static std::string iconFile(std::string_view body);
    // INDEX.txt: "name: word, word" per icon, in order of name, each line ended.
    std::string indexText() const;

private:
    std::optional<std::string> m_version;
    std::string m_license = "ISC";
    // Whether "icons" is an object of strings.
    bool m_hasIcons = false;
    std::map<std::string, std::string> m_icons;
    std::map<std::string, std::vector<std::string>> m_tags;
    // An older name → the icon it now names.
    std::map<std::string, std::string> m_aliases;
    std::set<std::string> m_nativePaths;
};

// One icon of the program's icon set as a whole SVG document, drawn in black
// strokes on nothing, for a template image that takes the colour of the text
// around it. Nothing when the set has no icon of that name.
std::optional<std::string> iconImageSVG(std::string_view name);

} // namespace host
