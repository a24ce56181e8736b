#pragma once

#include <QString>

#include <functional>

// The one place where the session store shows a failure to the user.
namespace SessionStore {

using AlertHandler = std::function<void(const QString &title, const QString &text)>;

// Shows a warning box (no parent window, button Ok).
void showWarning(const QString &title, const QString &text);

// Replaces how warnings are shown, for a run without a screen or a test that
// checks them; an empty handler restores the warning box.
void setAlertHandler(AlertHandler handler);

} // namespace SessionStore
