#include "core/LoadableModule.h"

#include "core/Log.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core {

namespace fs = std::filesystem;

namespace {

// What each module brings, in the words of a sentence that tells the person
// it is missing.
std::string partOf(const std::string& name)
{
    static const std::pair<const char*, const char*> parts[] = {
        { "http", "Web transfers and signature checks" },
        { "espeak", "Speech" },
        { "speech", "Dictation and transcription" },
        { "recognition", "Text recognition" },
        { "codes", "Barcode reading" },
        { "language", "Language detection" },
        { "exif", "Reading screenshot details" },
        { "eds", "Calendars, reminders, contacts and mail accounts" },
        { "geoclue", "Location" },
        { "polkit", "Confirming it is you" },
    };
    for (const auto& [module, part] : parts)
        if (name == module)
            return part;
    return "The program's " + name + " part";
}

} // namespace

LoadableModule::LoadableModule(std::string name, fs::path folder)
    : m_name(std::move(name))
    , m_folder(std::move(folder))
{
}

Result<void*> LoadableModule::load()
{
    // Loaded: nothing to wait for.
    if (void* object = m_object.load(std::memory_order_acquire))
        return object;
    std::lock_guard lock(m_mutex);
    if (!m_tried.load(std::memory_order_relaxed)) {
        auto file = m_folder / ("libzelkai-" + m_name + ".so");
        auto trusted = trustedModuleFile(file);
        std::string reason = trusted.has_value() ? "" : trusted.error().message();
        void* object = nullptr;
        if (trusted.has_value()) {
            // Local: the module's symbols stay its own; now: a missing
            // library shows here, not at some later call.
            if (void* handle = dlopen(trusted.value().c_str(), RTLD_NOW | RTLD_LOCAL); !handle) {
                const char* error = dlerror();
                reason = error ? error : "unknown error";
            } else if (auto* entry = reinterpret_cast<void* (*)()>(dlsym(handle, ("zelkai_module_" + m_name).c_str()))) {
                object = entry();
                if (!object)
                    reason = "it did not start";
            } else {
                reason = "it has no entry";
            }
        }
        if (!object) {
            m_error = partOf(m_name) + " can't be used: the module " + file.string() + " could not be loaded: " + reason;
            logLine(m_error);
        }
        m_object.store(object, std::memory_order_release);
        m_tried.store(true, std::memory_order_release);
    }
    if (void* object = m_object.load(std::memory_order_relaxed))
        return object;
    return Error(m_error);
}

fs::path moduleFolder()
{
    std::error_code error;
    auto program = fs::read_symlink("/proc/self/exe", error);
    return program.parent_path() / "modules";
}

Result<fs::path> trustedModuleFile(const fs::path& file)
{
    std::error_code error;
    auto real = fs::canonical(file, error);
    if (error)
        return Error(error.message());
    auto folder = real.parent_path();
    for (auto at = real;; at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0)
            return Error(at.string() + ": " + std::strerror(errno));
        bool ownersOnly = info.st_uid == 0 || info.st_uid == ::geteuid();
        bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        bool keepsOurs = at != real && at != folder && (info.st_mode & S_ISVTX) != 0;
        if (!ownersOnly || (othersWrite && !keepsOurs))
            return Error(at.string() + " can be changed by another user");
        if (at == at.parent_path())
            return real;
    }
}

} // namespace core
