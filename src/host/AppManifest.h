#pragma once

#include "core/Result.h"
#include "registry/WindowStyle.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// An app's manifest, "app.json" (or the older name the folder still uses):
// one JSON object, read again whenever the file has changed (a regular file
// of the folder, of at most 1 MiB, opened without waiting). A file that is missing,
// unreadable, not JSON or not an object reads as an empty manifest. A key
// whose value has the wrong type reads as absent and the reader uses its
// default; the other keys, unknown ones included, are kept as they are.
class AppManifest {
public:
    // "category": how usage reports group an app.
    enum class Category {
        CopyAndWrite,
        NotesAndVoice,
        TimeAndFocus,
        MacMyWay,
        FilesAndMedia,
        Automate,
        HomeAndCare,
        Other,
    };

    // "primary": the app's main action.
    struct Primary {
        std::optional<std::string> id; // 1 to 64 letters, digits, "-" and "_"
        std::optional<std::string> label;
        bool operator==(const Primary&) const = default;
    };

    // One step of "flow".
    struct FlowStep {
        enum class Kind { Trigger, Input, Process, Output };
        Kind kind = Kind::Trigger;
        std::string id;
        bool operator==(const FlowStep&) const = default;
    };

    // "width", "height" and the edges of "position": points, or a text with
    // "%" (of a reference length), "px" or a bare number.
    struct SizeValue {
        std::optional<double> number;
        std::optional<std::string> text;
        // The length in points; none for a text that is no number.
        std::optional<double> points(double reference) const;
        bool operator==(const SizeValue&) const = default;
    };

    // "position": by the mouse (also for any value that is no other), centred,
    // or from the edges an object names.
    struct Position {
        enum class Mode { Mouse, Center, Edges };
        Mode mode = Mode::Mouse;
        std::optional<SizeValue> left, right, top, bottom;
        bool operator==(const Position&) const = default;
    };

    enum class Level { Top, Desktop };
    enum class AIStrength { Light, Strong };

    // "design": a version number (an integer or a text of digits) or "latest".
    struct Design {
        bool latest = false;
        std::int64_t version = 0; // when not latest
        bool operator==(const Design&) const = default;
    };

    // One item of "shortcuts": a trigger ("keys", "doubleTap" or "hold") and
    // an "action", an "event" or both. Other keys are ignored.
    struct ShortcutItem {
        std::optional<std::string> keys, doubleTap, hold, action, event;
        bool operator==(const ShortcutItem&) const = default;
    };

    struct MenuBar {
        std::optional<std::string> icon, title;
        bool operator==(const MenuBar&) const = default;
    };

    // One of "preferences". "default" and each option are any JSON value,
    // kept as JSON text.
    struct Preference {
        enum class Type { Text, Choice, Number, Toggle };
        std::optional<std::string> id, label, help;
        std::optional<Type> type;
        std::optional<std::string> defaultJSON;
        std::optional<std::vector<std::string>> optionsJSON;
        std::optional<double> min;
        bool operator==(const Preference&) const = default;
    };

    // One of "provides": an answer the app offers other apps. The example's
    // input and output are any JSON value, kept as JSON text.
    struct Provide {
        std::optional<std::string> name, description;
        std::optional<std::string> exampleInputJSON, exampleOutputJSON;
        std::optional<bool> changes;
        bool operator==(const Provide&) const = default;
    };

    AppManifest();
    ~AppManifest();
    AppManifest(const AppManifest&);
    AppManifest& operator=(const AppManifest&);
    AppManifest(AppManifest&&) noexcept;
    AppManifest& operator=(AppManifest&&) noexcept;

    // The folder's manifest file (registry::appManifestURL), read now.
    static AppManifest read(const std::filesystem::path& folder);
    static AppManifest fromText(std::string_view text);

    static std::string_view rawValue(Category category);
    static std::optional<Category> categoryFromRawValue(std::string_view text);
    // Whether a "provides" name has the form "family.answer".
    static bool isValidProvideName(std::string_view name);

    // Whether the object has the key at all, whatever its value.
    bool has(const std::string& key) const;
    // The object as read, for a reader with rules of its own for some keys
    // (the window placement's sizes).
    const nlohmann::ordered_json& object() const;

    std::optional<std::string> name() const;
    std::optional<std::string> kind() const;
    std::optional<Category> category() const;
    std::optional<std::string> summary() const;
    std::optional<Primary> primary() const;
    // Steps that are not objects of a known kind with a text id are left out.
    std::optional<std::vector<FlowStep>> flow() const;
    std::optional<registry::WindowStyle> window() const;
    std::optional<SizeValue> width() const;
    std::optional<SizeValue> height() const;
    Position position() const;
    double cornerRadius() const; // 12
    bool shadow() const; // true
    Level level() const; // top for anything but "desktop"
    std::string language() const; // "en"
    std::string theme() const; // "system"
    // None when absent or when any entry is not an object.
    std::optional<std::vector<ShortcutItem>> shortcuts() const;
    std::optional<Design> design() const;
    AIStrength ai() const; // strong only for "strong"
    std::optional<MenuBar> menuBar() const;
    std::optional<std::vector<Preference>> preferences() const;
    std::optional<std::vector<Provide>> provides() const;
    std::optional<std::string> example() const;

    // What the host writes itself when an app is made from a catalog example.
    void setCategory(Category category);
    void setExample(const std::string& exampleId);

    // The object as pretty JSON text, two spaces deep.
    std::string text() const;
    // Writes the object to the folder's manifest file, atomically, only when
    // the object differs from what that file holds now. True when it wrote.
    core::Result<bool> save(const std::filesystem::path& folder) const;

private:
    struct Object;
    std::unique_ptr<Object> m_object;
};

} // namespace host
