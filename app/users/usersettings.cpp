/*
 * Holds one process-wide pointer to the settings store and reads the database folder through it,
 * falling back to a fixed folder under Documents when no store is installed or its path is empty.
 */
#include "usersettings.h"

#include "preferencesmodel.h"
#include "prefstrings.h"

#include <QStandardPaths>

#include <QPointer>

namespace {

// A guarded pointer: a store deleted without being removed reads as none.
QPointer<PreferencesModel> &installed()
{
    // Built on the first call, so an early caller does not depend on the order in which statics
    // are initialized.
    static QPointer<PreferencesModel> store;
    return store;
}

} // namespace

namespace UserSettings {

PreferencesModel *store()
{
    return installed().data();
}

void install(PreferencesModel *store)
{
    installed() = store;
}

} // namespace UserSettings

QString UserSettings::defaultDatabasePath()
{
    if (PreferencesModel *settings = store()) {
        const QString folder = settings->get(PrefStrings::DATABASE_PATH).toString();
        if (!folder.isEmpty())
            return folder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Kyrona");
}
