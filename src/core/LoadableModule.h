#pragma once

#include "core/Result.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

namespace core {

// Where the program's modules are: the modules folder beside the program.
std::filesystem::path moduleFolder();

// A part of the program built as a shared module of its own
// (libzelkai-<name>.so in the modules folder) and loaded the first time a
// feature needs it, so that the program starts without mapping the libraries
// only that feature uses. The module exports `zelkai_module_<name>`, which
// answers the object implementing the feature's interface; the module's code
// uses nothing of the program's own libraries (it would get copies of them).
//
// Loading reads files: load off the main loop. A module once loaded stays
// loaded; a module that failed to load is logged once and not tried again.
// Thread-safe; isLoaded() and wasTried() never wait for a load under way.
class LoadableModule {
public:
    // `folder` holds the module (tests give one of their own).
    explicit LoadableModule(std::string name, std::filesystem::path folder = moduleFolder());
    LoadableModule(const LoadableModule&) = delete;
    LoadableModule& operator=(const LoadableModule&) = delete;

    template<typename Interface>
    Result<Interface*> entry()
    {
        ASSIGN_OR_RETURN(void* object, load());
        return static_cast<Interface*>(object);
    }

    // Whether the module is loaded now, without loading it.
    bool isLoaded() const { return m_object.load(std::memory_order_acquire) != nullptr; }
    // Whether a load has ended, loaded or not: entry() then answers at once.
    bool wasTried() const { return m_tried.load(std::memory_order_acquire); }

private:
    Result<void*> load();

    std::string m_name;
    std::filesystem::path m_folder;
    std::mutex m_mutex; // held across the load
    std::atomic<bool> m_tried { false };
    std::atomic<void*> m_object { nullptr };
    std::string m_error;
};

// The module file with its links resolved, to be loaded as it is; an error
// when it, its folder or a folder above them can be changed by a user other
// than this one and root. A folder above, such as /tmp, may let others add
// names when its sticky bit keeps them from replacing ours.
Result<std::filesystem::path> trustedModuleFile(const std::filesystem::path& file);

} // namespace core

// The entry a module exports: `ZELKAI_MODULE_ENTRY(recognition) { return &engine; }`.
#define ZELKAI_MODULE_ENTRY(name) extern "C" __attribute__((visibility("default"))) void* zelkai_module_##name()
