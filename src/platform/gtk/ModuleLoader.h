#pragma once

#include "core/LoadableModule.h"
#include "core/LoopGuard.h"
#include "core/Result.h"
#include "core/WeakPtr.h"

#include <deque>
#include <functional>
#include <string>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// Reaches a module loaded on first use (core::LoadableModule) from the main
// loop without waiting on it: the first call loads it on a utility worker,
// and calls made meanwhile wait for it in the order they came. One module of
// each name per process, whichever loader asks first.
class ModuleLoader {
public:
    ModuleLoader(core::EventLoop& loop, std::string moduleName);
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Runs `use` on the main loop with the module's entry, or with the
    // loader's error (logged once per module): right away when the module
    // was loaded before and no call waits, else once it is. Nothing runs
    // once this loader is gone.
    template<typename Interface>
    void withEntry(std::function<void(core::Result<Interface*>)> use)
    {
        withObject([use = std::move(use)](core::Result<void*> object) {
            if (object.has_value())
                use(static_cast<Interface*>(object.value()));
            else
                use(object.error());
        });
    }

    // The entry, loading the module on the calling thread: for a caller that
    // already runs on a worker.
    template<typename Interface>
    static core::Result<Interface*> entryHere(const std::string& moduleName)
    {
        ASSIGN_OR_RETURN(void* object, load(moduleName));
        return static_cast<Interface*>(object);
    }

    // Whether the module is loaded now, without loading it.
    static bool isLoaded(const std::string& moduleName);

private:
    using Use = std::function<void(core::Result<void*>)>;
    void withObject(Use use);
    void loaded(core::Result<void*> object);
    static core::Result<void*> load(const std::string& moduleName);
    // The module's outcome when it was tried before, without trying it.
    static bool wasTried(const std::string& moduleName);

    std::string m_moduleName;
    std::deque<Use> m_waiting;
    bool m_loading = false;
    core::LoopGuard m_loopGuard; // the worker may end after the loop
    core::WeakPtrFactory<ModuleLoader> m_weakFactory { this };
};

} // namespace platform::gtk
