#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class UserDefaults;
}

namespace mainwindow {

// The person's arrangement of the sidebar's entries: named spaces, each
// holding entry keys in display order, and the order of the entries in no
// space. Kept whole as one user-defaults value; every operation reads it
// afresh and a change writes it back whole. Entry keys are opaque texts.
// Main thread only.
class SidebarSpaces {
public:
    // The stored record's key (with ".trial" in a trial run).
    static constexpr const char* kStorageKey = "OrvaneSidebarFolders";
    // A name's length in user-perceived characters.
    static constexpr size_t kNameLimit = 40;

    struct Space {
        std::string id; // an upper-case UUID, never changed
        std::string name;
        bool folded = false;
        std::vector<std::string> items;
        bool operator==(const Space&) const = default;
    };
    struct Saved {
        std::vector<Space> folders; // in display order
        std::vector<std::string> loose;
        bool operator==(const Saved&) const = default;
    };

    explicit SidebarSpaces(core::UserDefaults& defaults);

    // The stored record; empty when none is stored or it can't be read.
    Saved loadSpaces() const;
    void saveSpaces(const std::vector<Space>& folders, const std::vector<std::string>& loose);

    // What to draw for the entries that exist (their keys in the sidebar's
    // order): every stored space with only those of its items, and the loose
    // keys, fresh ones first. Stores nothing.
    Saved arrangeEntries(const std::vector<std::string>& keys) const;
    static Saved arrange(const Saved& saved, const std::vector<std::string>& keys);

    // The first stored space with the id, or holding the key.
    std::optional<Space> findSpace(const std::string& id) const;
    std::optional<Space> spaceHolding(const std::string& key) const;

    // Trimmed of white space and line breaks and cut to 40 characters; none when nothing is left.
    static std::optional<std::string> cleanSpaceName(std::string_view text);

    // `looseOrder` below is the loose list as the caller last arranged it;
    // when it is empty the stored one counts.

    // A new open space after the others, holding `keys`; its id, or none when
    // the name cleans to nothing.
    std::optional<std::string> createSpace(std::string_view name, const std::vector<std::string>& keys,
        const std::vector<std::string>& looseOrder);
    void renameSpace(const std::string& id, std::string_view name);
    // Its entries go to the top of the loose ones.
    void deleteSpace(const std::string& id);
    void setSpaceFolded(const std::string& id, bool folded);
    // `index` counts among the other spaces and is clamped.
    void reorderSpace(const std::string& id, std::int64_t index);
    // Into the space at `index` (its end without one), or, without a known
    // space, among the loose entries at `index` (the top without one).
    void moveEntry(const std::string& key, const std::optional<std::string>& spaceId, std::optional<std::int64_t> index,
        const std::vector<std::string>& looseOrder);
    // The chosen keys become the space's items: those it kept first, in their
    // order, then the others as chosen; the ones not chosen go to the top of
    // the loose entries.
    void setSpaceApps(const std::string& id, const std::vector<std::string>& chosen, const std::vector<std::string>& looseOrder);

private:
    std::string storageKey() const;

    core::UserDefaults& m_defaults;
};

} // namespace mainwindow
