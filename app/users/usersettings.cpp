#include "usersettings.h"

#include "preferencesmodel.h"

#include <QPointer>

namespace {

// A guarded pointer: a store deleted without being removed reads as none.
QPointer<PreferencesModel> &installed()
{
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
