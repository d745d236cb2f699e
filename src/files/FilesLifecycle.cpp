#include "files/FilesLifecycle.h"

#include "core/Environment.h"
#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "files/FolderGrants.h"
#include "host/HostServices.h"

namespace files {

FilesLifecycle::FilesLifecycle(core::Environment& environment)
    : m_environment(environment)
    , m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

FilesLifecycle::~FilesLifecycle()
{
    m_services.removeObserver(*this);
}

void FilesLifecycle::appGrantedFolder(host::HTMLExperienceWindowController& controller, const std::filesystem::path& folder)
{
    allowFolder(controller, folder);
}

// An app that is off hears no "files" or "copied": what is watched follows
// each switch, so an app switched on hears them at once.
void FilesLifecycle::appTurnedOn(host::HTMLExperienceWindowController&)
{
    m_environment.shared<FileWatcher>().updateFileWatcher();
}

void FilesLifecycle::appTurnedOff(host::HTMLExperienceWindowController&)
{
    m_environment.shared<FileWatcher>().updateFileWatcher();
}

void FilesLifecycle::appWillBeTrashed(const std::string& appId)
{
    FileHandles(appId).forgetAll();
}

void FilesLifecycle::appDeleted(const std::string&)
{
    m_environment.shared<FileWatcher>().updateFileWatcher();
}

} // namespace files
