#include "sessionalert.h"

#include "kylog.h"

namespace SessionStore {

namespace {

AlertHandler &handler()
{
    static AlertHandler current;
    return current;
}

} // namespace

void showWarning(const QString &title, const QString &text)
{
    if (handler()) {
        handler()(title, text);
        return;
    }
    Ky::warn() << title << text;
}

void setAlertHandler(AlertHandler handler)
{
    SessionStore::handler() = std::move(handler);
}

} // namespace SessionStore
