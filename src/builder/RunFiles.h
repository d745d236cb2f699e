#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace builder {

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

private:
    std::filesystem::path m_supportFolder;
};

} // namespace builder
