#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace builder {

// A request the builder works on, kept from its start until its turn ends,
// so that a start after the program died during it finds what it left.
struct RunRecord {
    std::string request;
    std::optional<std::string> base; // the version the request started from
    int group = 0; // the agent's process group; 0 before the first agent ran
    std::string token; // the value of kRunTokenVariable in every process of the run

    bool operator==(const RunRecord&) const = default;
};

// The environment variable that marks the processes of a run.
inline constexpr const char* kRunTokenVariable = "ZELKAI_RUN";

// The builder's memory from one agent turn to the next, in three files of a
// project's support folder: the agent conversation to resume, that
// conversation's age and size, and a note for the agent's next request.
// Every error is swallowed: a file that cannot be read counts as missing, a
// write or removal that fails changes nothing. Writes are atomic. Main thread.
class RunFiles {
public:
    explicit RunFiles(std::filesystem::path supportFolder);
    // The current app's: the support folder of its project, else of its own folder.
    static RunFiles current();

    const std::filesystem::path& supportFolder() const { return m_supportFolder; }

    // Saves the conversation id as given, creating the support folder when
    // needed; given nothing, deletes the saved id.
    void setSessionID(const std::optional<std::string>& id) const;
    // The saved id without white space around it; nothing when there is no
    // file, it is not UTF-8 text or it holds only white space.
    std::optional<std::string> readSessionID() const;
    // Records the conversation's size in tokens with the loop's wall-clock
    // time; nothing happens without a support folder.
    void saveSessionMeta(std::int64_t context) const;
    // Saves the note for the next request, replacing an earlier one, or
    // deletes it given nothing; nothing is saved without a support folder.
    void setPendingNote(const std::optional<std::string>& note) const;
    // The note, deleted once it has been read; nothing when there is none or
    // it cannot be read as UTF-8, and then it is left in place.
    std::optional<std::string> takePendingNote() const;

    // Saves the record of the request under way, creating the support folder
    // when needed; given nothing, deletes it (the request's turn ended).
    void setRunRecord(const std::optional<RunRecord>& record) const;
    // The saved record; nothing when there is none or it cannot be read.
    std::optional<RunRecord> readRunRecord() const;

private:
    std::filesystem::path m_supportFolder;
};

} // namespace builder
