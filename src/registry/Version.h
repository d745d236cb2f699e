#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// One entry of an app's version history: a commit of its repository.
struct Version {
    enum class Kind {
        Change,
        Undo,
        Redo,
        Restore,
        StartOver,
        Initial,
        Design,
    };

    // The facts a commit message carries.
    struct Info {
        Kind kind = Kind::Change;
        std::string description;
        std::optional<std::string> request;
        std::optional<std::string> undoes;
        std::vector<std::string> parts;
        std::vector<std::string> pieces;

        bool operator==(const Info&) const = default;
    };

    std::string hash;
    std::string tree;
    std::optional<std::string> parent;
    std::chrono::system_clock::time_point date;
    std::string description;
    std::optional<std::string> request;
    std::vector<std::string> parts;
    Kind kind = Kind::Change;
    std::optional<std::string> undoes;
    std::vector<std::string> pieces;

    bool operator==(const Version&) const = default;

    static std::string_view rawValue(Kind kind);
    // Nothing for a text that is no kind's raw value.
    static std::optional<Kind> kindFromRawValue(std::string_view text);
};

} // namespace registry
