#pragma once

#include "credentialstore.h"

#include <QList>
#include <QObject>
#include <QSettings>
#include <QVariant>

// The one settings store of the application, over the native settings of
// organisation "Merivo", application "kyrona". Callers supply their own
// defaults (PrefDefaults): an absent key reads as an invalid value.
//
// The secret keys "ProxyPassword" and "UserTokenMap" live only in the
// platform's credential store; an old plain value found in the settings file
// is moved there on the first read and removed from the file once the
// credential store has accepted it.
class PreferencesModel : public QObject
{
    Q_OBJECT
public:
    explicit PreferencesModel(QObject *parent = nullptr);
    ~PreferencesModel() override;

    // The value under key+"Override", else under key, else an invalid value.
    // The secret keys take no override: it would come from the plain file.
    QVariant get(const QString &key);
    void set(const QString &key, const QVariant &value);
    // Deletes the key and every key below it.
    void remove(const QString &key);
    void sync();

    QList<QVariant> getList(const QString &prefix, const QString &key);
    void setList(const QString &prefix, const QString &key, const QList<QVariant> &values);

    // The body of a JSON object naming the display, sound, live-data and
    // start-up settings that differ from their defaults, with their values,
    // and whether the clinic print header was filled in (never its text).
    QString describe();

    static bool isSecretKey(const QString &key);
    // Whether an old plain copy of a secret key is still in the settings file.
    bool hasPlainSecret(const QString &key) const
    {
        return isSecretKey(key) && m_settings.contains(key);
    }
    // Where the plain settings live (for diagnostics and tests).
    QString fileName() const { return m_settings.fileName(); }

private:
    QVariant getSecret(const QString &key);
    void setSecret(const QString &key, const QVariant &value);

    const QVariant m_absent;
    QSettings m_settings;
    CredentialStore m_secrets;
};
