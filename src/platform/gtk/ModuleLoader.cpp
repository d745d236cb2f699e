#include "platform/gtk/ModuleLoader.h"

#include "core/DispatchQueue.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform::gtk {

namespace {

struct KnownModule {
    explicit KnownModule(const std::string& name)
        : module(name)
    {
    }
    core::LoadableModule module;
    bool tried = false;
};

std::mutex g_modulesMutex;

// Never destroyed: a module once loaded stays for the process.
KnownModule& knownModule(const std::string& name)
{
    static auto* modules = new std::map<std::string, std::unique_ptr<KnownModule>>;
    std::lock_guard lock(g_modulesMutex);
    auto& known = (*modules)[name];
    if (!known)
        known = std::make_unique<KnownModule>(name);
    return *known;
}

} // namespace

ModuleLoader::ModuleLoader(core::EventLoop& loop, std::string moduleName)
    : m_moduleName(std::move(moduleName))
    , m_loopGuard(loop)
{
}

bool ModuleLoader::isLoaded(const std::string& moduleName)
{
    return knownModule(moduleName).module.isLoaded();
}

bool ModuleLoader::wasTried(const std::string& moduleName)
{
    auto& known = knownModule(moduleName);
    std::lock_guard lock(g_modulesMutex);
    return known.tried;
}

core::Result<void*> ModuleLoader::load(const std::string& moduleName)
{
    auto& known = knownModule(moduleName);
    auto object = known.module.entry<void>();
    std::lock_guard lock(g_modulesMutex);
    known.tried = true;
    return object;
}

void ModuleLoader::withObject(Use use)
{
    // Tried before: answering again reads no file.
    if (m_waiting.empty() && !m_loading && wasTried(m_moduleName)) {
        use(load(m_moduleName));
        return;
    }
    m_waiting.push_back(std::move(use));
    if (m_loading)
        return;
    m_loading = true;
    core::globalQueue(core::QueuePriority::Utility)
        .async([loop = m_loopGuard.handle(), name = m_moduleName, weak = m_weakFactory.makeWeakPtr()] {
            loop.post([weak, object = load(name)]() mutable {
                if (auto* self = weak.get())
                    self->loaded(std::move(object));
            });
        });
}

void ModuleLoader::loaded(core::Result<void*> object)
{
    // A call made by one that waited goes after the others still waiting.
    auto weak = m_weakFactory.makeWeakPtr();
    while (!m_waiting.empty()) {
        auto use = std::move(m_waiting.front());
        m_waiting.pop_front();
        use(object);
        if (!weak)
            return;
    }
    m_loading = false;
}

} // namespace platform::gtk
