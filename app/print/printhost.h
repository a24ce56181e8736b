#pragma once

#include "kyuuid.h"

class InspectorModel;
class PrimaryTable;
class QWidget;
class UserModel;
struct SessionData;

// What a print job needs of the document window whose sessions it prints.
// The window side implements it; once the window has gone, printWindow()
// is null and the job touches nothing of it.
class PrintHost
{
public:
    virtual ~PrintHost() = default;

    virtual QWidget *printWindow() = 0;
    virtual UserModel *printUsers() = 0;
    virtual PrimaryTable *printSessionTable() = 0;
    virtual InspectorModel *printInspector() = 0;
    // Fills a fresh `data` with the stored session (the window's loader).
    virtual void loadSessionData(const SessionId &id, SessionData &data, bool filter) = 0;
    virtual bool hrvTimeScaleCompressed() = 0;
    // The window's "Compress HRV Time Scale" command.
    virtual void toggleHrvTimeScale() = 0;
};
