#pragma once

#include "kyuuid.h"

#include <QString>

class InspectorModel;

// What the session store needs of the document controller that owns a
// table object: the summary cache, the users' display names and the cloud
// client's sync request. The document controller implements it; tools
// without a window (the database upgrade) pass none.
class SessionStoreServices
{
public:
    virtual ~SessionStoreServices() = default;

    virtual InspectorModel *inspectorModel() = 0;
    virtual QString userName(const UserId &user) const = 0;
    // Starts a sync pass at once when none is running.
    virtual void forceSync() = 0;
    // The window's current user (its default user when none is current)
    // may only read; annotations are then not stored.
    virtual bool currentUserReadOnly() const { return false; }
};
