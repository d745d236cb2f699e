#pragma once

#include "core/Result.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace core {

// A part of the program built as a shared module of its own
// (libzelkai-<name>.so in the modules folder) and loaded the first time a
// feature needs it, so that the program starts without mapping the libraries
// only that feature uses. The module exports `zelkai_module_<name>`, which
// answers the object implementing the feature's interface; the module's code
// uses nothing of the program's own libraries (it would get copies of them).
//
// Loading reads files: load off the main loop. A module once loaded stays
// loaded; a module that failed to load is logged once and not tried again.
// Thread-safe.
class LoadableModule {
public:
    explicit LoadableModule(std::string name);
    LoadableModule(const LoadableModule&) = delete;
    LoadableModule& operator=(const LoadableModule&) = delete;

    template<typename Interface>
    Result<Interface*> entry()
    {
        ASSIGN_OR_RETURN(void* object, load());
        return static_cast<Interface*>(object);
    }

    // Whether the module is loaded now, without loading it.
    bool isLoaded() const;

private:
    Result<void*> load();

    std::string m_name;
    mutable std::mutex m_mutex;
    bool m_tried = false;
    void* m_object = nullptr;
    std::string m_error;
};

// Where the program's modules are: the modules folder beside the program,
// else the one the build made.
std::filesystem::path moduleFolder();

} // namespace core

// The entry a module exports: `ZELKAI_MODULE_ENTRY(recognition) { return &engine; }`.
#define ZELKAI_MODULE_ENTRY(name) extern "C" __attribute__((visibility("default"))) void* zelkai_module_##name()
