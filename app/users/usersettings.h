#pragma once

#include <QString>

class PreferencesModel;

// The settings store of the application window, as the user records and the
// users' cloud tokens reach it. The application window installs its store
// when it has made it and removes it before deleting it; tests install their
// own. Without a store, records read the defaults and token changes are
// refused with a warning.
namespace UserSettings {

PreferencesModel *store();
// Null removes the installed store.
void install(PreferencesModel *store);

// The folder new databases and exports start in: the chosen one, else
// Documents/Kyrona.
QString defaultDatabasePath();

} // namespace UserSettings
