#pragma once

#include "core/WeakPtr.h"

#include <filesystem>
#include <string>

namespace registry {

// An app's window controller as its activity journal and its issues use it.
class ActivityOwner {
public:
    virtual ~ActivityOwner() = default;

    // The app folder; the journal and the issue decisions live in its ".support".
    virtual std::filesystem::path folder() const = 0;
    virtual std::string appId() const = 0;
    // A builder test run is going on: journal lines go to the test log instead.
    virtual bool isTesting() const = 0;
    virtual void appendTestLog(const std::string& line) = 0;
    // The app's setting for the kind is "on" and the kind is not off for all apps.
    virtual bool hasAccess(const std::string& kind) const = 0;
    // The object that the journal's and the issues' notifications carry.
    virtual const void* notificationObject() const = 0;

    core::WeakPtr<ActivityOwner> weakActivityOwner() const { return m_activityOwnerWeakFactory.makeWeakPtr(); }

private:
    core::WeakPtrFactory<ActivityOwner> m_activityOwnerWeakFactory { this };
};

} // namespace registry
