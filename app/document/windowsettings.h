#pragma once

#include "applicationwindow.h"
#include "prefdefaults.h"
#include "preferencesmodel.h"

#include <QVariant>

// The application window and its settings store as the document window's
// sources reach them; a window without an application window (a test's)
// reads each key's default and stores nothing.
namespace WindowSettings {

inline ApplicationWindow *app()
{
    return ApplicationWindow::instance();
}

inline PreferencesModel *prefs()
{
    return app() ? app()->preferences() : nullptr;
}

inline QVariant setting(const QString &key)
{
    if (PreferencesModel *store = prefs())
        return PrefDefaults::value(*store, key);
    const PrefDefaults::KeyInfo *info = PrefDefaults::find(key);
    return info ? info->whenAbsent : QVariant();
}

inline void store(const QString &key, const QVariant &value)
{
    if (PreferencesModel *settings = prefs())
        settings->set(key, value);
}

} // namespace WindowSettings
