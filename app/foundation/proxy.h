#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

class PreferencesModel;

// The user's choice of network proxy, read from and written to the settings
// store. A plain value: the preferences dialog edits a copy and assigns it
// back. The password lives in the credential store, never in the settings
// file.
class Proxy
{
public:
    enum Type
    {
        NoProxy = 0,
        AutoDetect = 1,
        ManualHttp = 2,
        ManualSocks5 = 3,
    };

    explicit Proxy(PreferencesModel *prefs);
    Proxy(const Proxy &other) = default;
    Proxy &operator=(const Proxy &other) = default;

    // Reloads the fields from the settings.
    void reset();
    // Writes every field to the settings, whatever the type.
    void apply();

    // The proxy that requests to `target` go through.
    QNetworkProxy networkProxy(const QUrl &target) const;

    int type = NoProxy;
    PreferencesModel *prefs;
    QString address;
    int port = 0;
    QString user;
    QString password;
};
