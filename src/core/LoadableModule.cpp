#include "core/LoadableModule.h"

#include "core/Log.h"

#include <dlfcn.h>

namespace core {

namespace fs = std::filesystem;

LoadableModule::LoadableModule(std::string name)
    : m_name(std::move(name))
{
}

bool LoadableModule::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_object != nullptr;
}

Result<void*> LoadableModule::load()
{
    std::lock_guard lock(m_mutex);
    if (!m_tried) {
        m_tried = true;
        auto file = moduleFolder() / ("libzelkai-" + m_name + ".so");
        // Local: the module's symbols stay its own; now: a missing library
        // shows here, not at some later call.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            m_error = "the module " + file.string() + " could not be loaded: " + (reason ? reason : "unknown error");
        } else if (auto* entry = reinterpret_cast<void* (*)()>(dlsym(handle, ("zelkai_module_" + m_name).c_str()))) {
            m_object = entry();
            if (!m_object)
                m_error = "the module " + file.string() + " did not start";
        } else {
            m_error = "the module " + file.string() + " has no entry";
        }
        if (!m_object)
            logLine(m_error);
    }
    if (!m_object)
        return Error(m_error);
    return m_object;
}

fs::path moduleFolder()
{
    std::error_code error;
    auto beside = fs::read_symlink("/proc/self/exe", error).parent_path() / "modules";
    if (!error && fs::is_directory(beside, error))
        return beside;
    return ZELKAI_MODULE_FOLDER;
}

} // namespace core
