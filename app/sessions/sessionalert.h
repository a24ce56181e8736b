#pragma once

#include <QString>

namespace SessionStore {

// Shows a failure to the user in a warning box (no parent window, button
// Ok). Boxes can only be shown on the GUI thread of a widget application;
// elsewhere (a load on the export thread's own connection, a tool without
// widgets) the failure goes to the warning log instead.
void showWarning(const QString &title, const QString &text);

} // namespace SessionStore
