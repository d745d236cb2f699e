#include "host/AppManifest.h"

#include "core/ConfinedFile.h"
#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/JsonNumbers.h"
#include "core/ParseJson.h"
#include "core/Pattern.h"
#include "registry/AppFolderScan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <utility>

namespace host {

// Ordered, so that a rewrite keeps the keys where the builder put them.
using Json = nlohmann::ordered_json;

struct AppManifest::Object {
    Json json = Json::object();
};

namespace {

constexpr std::array<std::pair<AppManifest::Category, std::string_view>, 8> kCategories { {
    { AppManifest::Category::CopyAndWrite, "copy_and_write" },
    { AppManifest::Category::NotesAndVoice, "notes_and_voice" },
    { AppManifest::Category::TimeAndFocus, "time_and_focus" },
    { AppManifest::Category::MacMyWay, "mac_my_way" },
    { AppManifest::Category::FilesAndMedia, "files_and_media" },
    { AppManifest::Category::Automate, "automate" },
    { AppManifest::Category::HomeAndCare, "home_and_care" },
    { AppManifest::Category::Other, "other" },
} };

std::string dumped(const Json& value, int indent = -1)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

const Json* member(const Json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> numberMember(const Json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::string_view trimmed(std::string_view text)
{
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<double> parseNumber(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<AppManifest::SizeValue> sizeValue(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return AppManifest::SizeValue { value->get<double>(), std::nullopt };
    if (value->is_string())
        return AppManifest::SizeValue { std::nullopt, value->get<std::string>() };
    return std::nullopt;
}

bool isPrimaryId(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

} // namespace

// SizeValue

std::optional<double> AppManifest::SizeValue::points(double reference) const
{
    if (number)
        return *number;
    if (!text)
        return std::nullopt;
    std::string lowered(trimmed(*text));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view rest = lowered;
    if (rest.size() >= 1 && rest.back() == '%') {
        rest.remove_suffix(1);
        auto percent = parseNumber(rest);
        return percent ? std::optional<double>(*percent * reference / 100.0) : std::nullopt;
    }
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "px")
        rest.remove_suffix(2);
    return parseNumber(rest);
}

// Life

AppManifest::AppManifest()
    : m_object(std::make_unique<Object>())
{
}

AppManifest::~AppManifest() = default;

AppManifest::AppManifest(const AppManifest& other)
    : m_object(std::make_unique<Object>(*other.m_object))
{
}

AppManifest& AppManifest::operator=(const AppManifest& other)
{
    if (this != &other)
        m_object = std::make_unique<Object>(*other.m_object);
    return *this;
}

AppManifest::AppManifest(AppManifest&& other) noexcept
    : m_object(std::exchange(other.m_object, std::make_unique<Object>()))
{
}

AppManifest& AppManifest::operator=(AppManifest&& other) noexcept
{
    std::swap(m_object, other.m_object);
    return *this;
}

namespace {

// What tells one version of the manifest file from the next, without opening
// it: where it lies, its size and its times. None when there is no file.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> fileStamp(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    auto nanoseconds = [](const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return FileStamp { info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
}

// The manifests read so far, by folder, each with the stamp of the file it
// was read from: a file is read and parsed again only once it has changed.
class ManifestCache {
public:
    std::optional<AppManifest> find(const std::filesystem::path& folder, const std::optional<FileStamp>& stamp)
    {
        std::lock_guard lock(m_mutex);
        auto entry = m_entries.find(folder);
        if (entry == m_entries.end() || entry->second.stamp != stamp)
            return std::nullopt;
        return entry->second.manifest;
    }
    void keep(const std::filesystem::path& folder, const std::optional<FileStamp>& stamp, const AppManifest& manifest)
    {
        std::lock_guard lock(m_mutex);
        m_entries.insert_or_assign(folder, Entry { stamp, manifest });
    }

private:
    struct Entry {
        std::optional<FileStamp> stamp;
        AppManifest manifest;
    };
    std::mutex m_mutex;
    std::map<std::filesystem::path, Entry> m_entries;
};

ManifestCache& manifestCache()
{
    static ManifestCache cache;
    return cache;
}

// The manifest's text: a regular file of the folder within the size limit;
// anything else there is refused with a logged reason.
std::optional<std::string> readManifestText(const std::filesystem::path& folder)
{
    auto file = registry::appManifestURL(folder);
    auto text = core::readConfinedFile(folder, file.filename(), core::kManifestSizeLimit);
    if (text.has_value())
        return std::move(text).value();
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        core::logLine("The manifest is not read: " + text.error().message());
    return std::nullopt;
}

} // namespace

AppManifest AppManifest::read(const std::filesystem::path& folder)
{
    auto stamp = fileStamp(registry::appManifestURL(folder));
    auto& cache = manifestCache();
    if (auto known = cache.find(folder, stamp))
        return std::move(*known);
    auto text = readManifestText(folder);
    auto manifest = text ? fromText(*text) : AppManifest();
    // A file that changes while it is read is read again next time.
    if (fileStamp(registry::appManifestURL(folder)) == stamp)
        cache.keep(folder, stamp, manifest);
    return manifest;
}

AppManifest AppManifest::fromText(std::string_view text)
{
    AppManifest manifest;
    auto json = core::parseOrderedJson(text).value_or(Json());
    if (json.is_object())
        manifest.m_object->json = std::move(json);
    return manifest;
}

std::string_view AppManifest::rawValue(Category category)
{
    for (const auto& [value, name] : kCategories)
        if (value == category)
            return name;
    return "other";
}

std::optional<AppManifest::Category> AppManifest::categoryFromRawValue(std::string_view text)
{
    for (const auto& [value, name] : kCategories)
        if (name == text)
            return value;
    return std::nullopt;
}

bool AppManifest::isValidProvideName(std::string_view name)
{
    // \z, not $: a final line break is not part of a name.
    static const core::Pattern pattern = core::Pattern::fixed("^[a-z][a-z0-9_]*(?:\\.[a-z][a-z0-9_]*)+\\z");
    return pattern.search(name).has_value();
}

bool AppManifest::has(const std::string& key) const
{
    return m_object->json.contains(key);
}

const nlohmann::ordered_json& AppManifest::object() const
{
    return m_object->json;
}

// Keys

std::optional<std::string> AppManifest::name() const
{
    return stringMember(m_object->json, "name");
}

std::optional<std::string> AppManifest::kind() const
{
    return stringMember(m_object->json, "kind");
}

std::optional<AppManifest::Category> AppManifest::category() const
{
    auto text = stringMember(m_object->json, "category");
    return text ? categoryFromRawValue(*text) : std::nullopt;
}

std::optional<std::string> AppManifest::summary() const
{
    return stringMember(m_object->json, "summary");
}

std::optional<AppManifest::Primary> AppManifest::primary() const
{
    const auto* value = member(m_object->json, "primary");
    if (!value || !value->is_object())
        return std::nullopt;
    Primary primary;
    auto id = stringMember(*value, "id");
    if (id && isPrimaryId(*id))
        primary.id = std::move(id);
    primary.label = stringMember(*value, "label");
    return primary;
}

std::optional<std::vector<AppManifest::FlowStep>> AppManifest::flow() const
{
    const auto* value = member(m_object->json, "flow");
    if (!value || !value->is_array())
        return std::nullopt;
    static const std::pair<FlowStep::Kind, const char*> kinds[] = { { FlowStep::Kind::Trigger, "trigger" },
        { FlowStep::Kind::Input, "input" }, { FlowStep::Kind::Process, "process" }, { FlowStep::Kind::Output, "output" } };
    std::vector<FlowStep> steps;
    for (const auto& item : *value) {
        if (!item.is_object())
            continue;
        auto kind = stringMember(item, "kind");
        auto id = stringMember(item, "id");
        if (!kind || !id)
            continue;
        for (const auto& [stepKind, word] : kinds) {
            if (*kind == word) {
                steps.push_back({ stepKind, *id });
                break;
            }
        }
    }
    return steps;
}

std::optional<registry::WindowStyle> AppManifest::window() const
{
    auto text = stringMember(m_object->json, "window");
    return text ? registry::styleFromName(*text) : std::nullopt;
}

std::optional<AppManifest::SizeValue> AppManifest::width() const
{
    return sizeValue(member(m_object->json, "width"));
}

std::optional<AppManifest::SizeValue> AppManifest::height() const
{
    return sizeValue(member(m_object->json, "height"));
}

AppManifest::Position AppManifest::position() const
{
    Position position;
    const auto* value = member(m_object->json, "position");
    if (!value)
        return position;
    if (value->is_string() && value->get<std::string>() == "center") {
        position.mode = Position::Mode::Center;
    } else if (value->is_object()) {
        position.mode = Position::Mode::Edges;
        position.left = sizeValue(member(*value, "left"));
        position.right = sizeValue(member(*value, "right"));
        position.top = sizeValue(member(*value, "top"));
        position.bottom = sizeValue(member(*value, "bottom"));
    }
    return position;
}

double AppManifest::cornerRadius() const
{
    return numberMember(m_object->json, "cornerRadius").value_or(12.0);
}

bool AppManifest::shadow() const
{
    const auto* value = member(m_object->json, "shadow");
    return value && value->is_boolean() ? value->get<bool>() : true;
}

AppManifest::Level AppManifest::level() const
{
    return stringMember(m_object->json, "level") == "desktop" ? Level::Desktop : Level::Top;
}

std::string AppManifest::language() const
{
    return stringMember(m_object->json, "language").value_or("en");
}

std::string AppManifest::theme() const
{
    return stringMember(m_object->json, "theme").value_or("system");
}

std::optional<std::vector<AppManifest::ShortcutItem>> AppManifest::shortcuts() const
{
    const auto* value = member(m_object->json, "shortcuts");
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<ShortcutItem> items;
    for (const auto& item : *value) {
        if (!item.is_object())
            return std::nullopt;
        items.push_back({ stringMember(item, "keys"), stringMember(item, "doubleTap"), stringMember(item, "hold"),
            stringMember(item, "action"), stringMember(item, "event") });
    }
    return items;
}

std::optional<AppManifest::Design> AppManifest::design() const
{
    const auto* value = member(m_object->json, "design");
    if (!value)
        return std::nullopt;
    if (value->is_number_integer()) {
        auto number = core::jsonInteger(*value);
        if (!number)
            return std::nullopt;
        return Design { false, *number };
    }
    if (!value->is_string())
        return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (text == "latest")
        return Design { true, 0 };
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t version = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return Design { false, version };
}

AppManifest::AIStrength AppManifest::ai() const
{
    return stringMember(m_object->json, "ai") == "strong" ? AIStrength::Strong : AIStrength::Light;
}

std::optional<AppManifest::MenuBar> AppManifest::menuBar() const
{
    const auto* value = member(m_object->json, "menuBar");
    if (!value || !value->is_object())
        return std::nullopt;
    return MenuBar { stringMember(*value, "icon"), stringMember(*value, "title") };
}

std::optional<std::vector<AppManifest::Preference>> AppManifest::preferences() const
{
    const auto* value = member(m_object->json, "preferences");
    if (!value || !value->is_array())
        return std::nullopt;
    static const std::pair<Preference::Type, const char*> types[] = { { Preference::Type::Text, "text" },
        { Preference::Type::Choice, "choice" }, { Preference::Type::Number, "number" }, { Preference::Type::Toggle, "toggle" } };
    std::vector<Preference> preferences;
    for (const auto& item : *value) {
        if (!item.is_object())
            continue;
        Preference preference;
        preference.id = stringMember(item, "id");
        preference.label = stringMember(item, "label");
        preference.help = stringMember(item, "help");
        if (auto type = stringMember(item, "type")) {
            for (const auto& [kind, word] : types)
                if (*type == word)
                    preference.type = kind;
        }
        if (const auto* fallback = member(item, "default"))
            preference.defaultJSON = dumped(*fallback);
        if (const auto* options = member(item, "options"); options && options->is_array()) {
            std::vector<std::string> texts;
            for (const auto& option : *options)
                texts.push_back(dumped(option));
            preference.optionsJSON = std::move(texts);
        }
        preference.min = numberMember(item, "min");
        preferences.push_back(std::move(preference));
    }
    return preferences;
}

std::optional<std::vector<AppManifest::Provide>> AppManifest::provides() const
{
    const auto* value = member(m_object->json, "provides");
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<Provide> provides;
    for (const auto& item : *value) {
        if (!item.is_object())
            continue;
        Provide provide;
        auto name = stringMember(item, "name");
        if (name && isValidProvideName(*name))
            provide.name = std::move(name);
        provide.description = stringMember(item, "description");
        if (const auto* example = member(item, "example"); example && example->is_object()) {
            if (const auto* input = member(*example, "input"))
                provide.exampleInputJSON = dumped(*input);
            if (const auto* output = member(*example, "output"))
                provide.exampleOutputJSON = dumped(*output);
        }
        if (const auto* changes = member(item, "changes"); changes && changes->is_boolean())
            provide.changes = changes->get<bool>();
        provides.push_back(std::move(provide));
    }
    return provides;
}

std::optional<std::string> AppManifest::example() const
{
    return stringMember(m_object->json, "example");
}

// Writing

void AppManifest::setCategory(Category category)
{
    m_object->json["category"] = std::string(rawValue(category));
}

void AppManifest::setExample(const std::string& exampleId)
{
    m_object->json["example"] = exampleId;
}

std::string AppManifest::text() const
{
    return dumped(m_object->json, 2);
}

core::Result<bool> AppManifest::save(const std::filesystem::path& folder) const
{
    auto file = registry::appManifestURL(folder);
    if (auto current = readManifestText(folder)) {
        auto json = core::parseOrderedJson(*current);
        if (json.has_value() && json.value() == m_object->json)
            return false;
    }
    RETURN_IF_ERROR(core::writeFileAtomically(file, text() + "\n"));
    return true;
}

} // namespace host
