#include "builder/RunFiles.h"

#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "host/SupportFolder.h"
#include "registry/HostSupportFolder.h"
#include "registry/UnicodeText.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

namespace builder {

namespace {

constexpr const char* kSessionIDFile = "session-id";
constexpr const char* kSessionMetaFile = "session-meta.json";
constexpr const char* kPendingNoteFile = "pending-note.txt";
constexpr const char* kRunRecordFile = "run.json";

// Read beneath the owning folder, so a support folder or file that links
// elsewhere is not followed out of it.
std::optional<std::string> readUTF8(const std::filesystem::path& supportFolder, const char* name)
{
    auto text = core::readConfinedFile(supportFolder.parent_path(), supportFolder.filename() / name, core::kAppTextSizeLimit);
    if (!text.has_value() || !registry::UnicodeText::isValidUTF8(text.value()))
        return std::nullopt;
    return std::move(text).value();
}

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

RunFiles::RunFiles(std::filesystem::path supportFolder)
    : m_supportFolder(std::move(supportFolder))
{
}

RunFiles RunFiles::current()
{
    return RunFiles(host::supportFolderURL());
}

void RunFiles::setSessionID(const std::optional<std::string>& id) const
{
    auto support = registry::hostSupportFolder(m_supportFolder.parent_path());
    if (id && support)
        (void)core::writeFileAtomically(*support / kSessionIDFile, *id);
    else if (!id)
        removeQuietly(m_supportFolder / kSessionIDFile);
}

std::optional<std::string> RunFiles::readSessionID() const
{
    auto text = readUTF8(m_supportFolder, kSessionIDFile);
    if (!text)
        return std::nullopt;
    // A blank id would resume a conversation named "".
    auto id = registry::UnicodeText::trimmed(*text);
    if (id.empty())
        return std::nullopt;
    return id;
}

void RunFiles::saveSessionMeta(std::int64_t context) const
{
    // The atomic write would make the folder; this file never does.
    auto support = registry::existingHostSupportFolder(m_supportFolder.parent_path());
    if (!support)
        return;
    auto now = core::env().loop().wallNow().time_since_epoch();
    nlohmann::json meta = {
        { "at", std::chrono::duration<double>(now).count() },
        { "context", context },
    };
    (void)core::writeFileAtomically(*support / kSessionMetaFile, meta.dump());
}

void RunFiles::setPendingNote(const std::optional<std::string>& note) const
{
    if (!note) {
        removeQuietly(m_supportFolder / kPendingNoteFile);
        return;
    }
    if (auto support = registry::existingHostSupportFolder(m_supportFolder.parent_path()))
        (void)core::writeFileAtomically(*support / kPendingNoteFile, *note);
}

std::optional<std::string> RunFiles::takePendingNote() const
{
    auto note = readUTF8(m_supportFolder, kPendingNoteFile);
    if (note)
        setPendingNote(std::nullopt);
    return note;
}

void RunFiles::setRunRecord(const std::optional<RunRecord>& record) const
{
    if (!record) {
        removeQuietly(m_supportFolder / kRunRecordFile);
        return;
    }
    auto support = registry::hostSupportFolder(m_supportFolder.parent_path());
    if (!support)
        return;
    nlohmann::json json = { { "request", record->request }, { "group", record->group }, { "token", record->token } };
    if (record->base)
        json["base"] = *record->base;
    // A request the person wrote may hold text that is not UTF-8 in theory only.
    (void)core::writeFileAtomically(*support / kRunRecordFile, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<RunRecord> RunFiles::readRunRecord() const
{
    auto text = readUTF8(m_supportFolder, kRunRecordFile);
    if (!text)
        return std::nullopt;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto request = json.find("request");
    auto group = json.find("group");
    auto token = json.find("token");
    if (request == json.end() || !request->is_string() || group == json.end() || !group->is_number_integer() || token == json.end()
        || !token->is_string())
        return std::nullopt;
    RunRecord record { .request = request->get<std::string>(), .group = group->get<int>(), .token = token->get<std::string>() };
    if (auto base = json.find("base"); base != json.end() && base->is_string())
        record.base = base->get<std::string>();
    return record;
}

} // namespace builder
