#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// A program installed for the whole test process as the default for one
// MIME type (a file type, or "x-scheme-handler/https" for web links): it
// writes each argument it is started with as a line of a file. GLib reads the
// XDG folders once per process, so make it before anything asks, as a global.
class DefaultHandler {
public:
    // `argument` is the desktop entry's field code: "%f" for a file, "%u" for an address.
    DefaultHandler(const std::string& name, const std::string& mimeType, const std::string& argument);
    ~DefaultHandler();
    DefaultHandler(const DefaultHandler&) = delete;
    DefaultHandler& operator=(const DefaultHandler&) = delete;

    // Empty when the handler could not be made.
    const std::filesystem::path& folder() const { return m_folder; }
    // What it was started with so far, oldest first.
    std::vector<std::string> received() const;
    // Forgets what it was started with so far.
    void forget() const;

private:
    std::filesystem::path m_folder;
};

} // namespace test
