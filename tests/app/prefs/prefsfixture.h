#pragma once

#include "documentfixture.h"
#include "fakecloud.h"
#include "kysound.h"
#include "recordingplayer.h"

#include <QByteArray>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>

#include <memory>

class Document;
class Preferences;
class PreferencesModel;
class UserClass;

// What a preferences dialog test needs: the document fixture's stand-in
// application window and responder, the scripted cloud service for every
// window opened, the application's sound player over the recording player,
// and database files with one local or one cloud user.
class PrefsFixture
{
public:
    explicit PrefsFixture(int serverStatus = Nubo::ServerAvailable);
    ~PrefsFixture();

    PreferencesModel &prefs();
    // The settings file as it is on disk after a sync.
    QByteArray settingsFile();

    // A window over a database whose one user is local.
    Document *openLocalUser();
    // A window over a database whose one user has a cloud id, logged in
    // with `token` unless it is empty.
    Document *openCloudUser(const QString &token = QString(), bool readOnly = false);
    UserClass *currentUser(Document *document);
    KyTest::FakeCloud *cloud(Document *document);

    // The user's address and the account the service knows it by.
    static const QString kEmail;
    static const QString kPassword;
    UserId cloudId;

    DocumentFixture documents;
    std::unique_ptr<KyTest::FakeCloud::Installer> service;
    RecordingPlayer::Log played;
    std::unique_ptr<KySound> sound;
};

// Reaching the dialog's controls as a user would: by name, by button.
namespace PrefsUi {

template <typename T>
T *named(QWidget &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

inline void press(QWidget &dialog, QDialogButtonBox::StandardButton which)
{
    named<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// The dialog's Log Out button, which has no name.
QPushButton *logOutButton(QWidget &dialog);

} // namespace PrefsUi
