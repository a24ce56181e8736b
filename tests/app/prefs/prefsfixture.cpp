/*
 * Sets up and takes down the surroundings of a preferences dialog test. The constructor empties
 * the stored settings before it builds the application's proxy and sound from them, and the open
 * functions then give a window over a fresh database. The tests reach the user record and the
 * scripted cloud through that window's controller, so a document has to be open first.
 */
#include "prefsfixture.h"

#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QGuiApplication>
#include <QSettings>

const QString PrefsFixture::kEmail = QStringLiteral("ada@example.org");
const QString PrefsFixture::kPassword = QStringLiteral("cloudSecret2");

PrefsFixture::PrefsFixture(int serverStatus)
    : cloudId(KyTest::FakeCloud::newCloudId())
    , service(std::make_unique<KyTest::FakeCloud::Installer>(KyTest::FakeCloud::Reachable,
                                                             serverStatus))
{
    // Every case starts from an empty settings store.
    QSettings stored(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    stored.clear();
    stored.sync();
    prefs().remove(PrefStrings::PROXY_PASS);
    prefs().remove(PrefStrings::USER_TOKEN_MAP);
    // Rebuilt from the emptied preferences, so no proxy from an earlier case stays in the
    // application.
    documents.app.proxy = Proxy(&prefs());
    // Goes in before the sound is set up, so that setup already meets the recording player.
    RecordingPlayer::install(&played);
    sound = std::make_unique<KySound>();
    sound->setup();
    documents.app.sound = sound.get();
    // The dialog is shown, not run: the test drives it.
    documents.responder.leaveAlone(QStringLiteral("Preferences"));
    // Closing a test's last window would otherwise quit the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

PrefsFixture::~PrefsFixture()
{
    // The factory is global, while the log it was installed with is a member that dies right after
    // this body.
    SoundPlayer::setFactory(nullptr);
}

PreferencesModel &PrefsFixture::prefs()
{
    return *documents.app.preferences();
}

QByteArray PrefsFixture::settingsFile()
{
    prefs().sync();
    return KyTest::fileContents(prefs().fileName());
}

Document *PrefsFixture::openLocalUser()
{
    return documents.open(documents.databaseWithOneUser());
}

Document *PrefsFixture::openCloudUser(const QString &token, bool readOnly)
{
    const QString path = documents.dir.filePath(QStringLiteral("cloud.kydb"));
    {
        // This controller lives only in the block, so the file is closed before the document opens
        // it.
        DocumentController controller(path, nullptr);
        UserClass::ConstMembers identity =
            UsersFixture::identity(QStringLiteral("Ada"), QStringLiteral("Lovelace"), kEmail);
        identity.userId = cloudId;
        if (!controller.isOpen() || !controller.clientTable()->addUser(UserClass(
                                        identity, QString(), true, QString(), 0, QString(), false,
                                        1, UserClass::CloudSynced, QString(), 0)))
            return nullptr;
    }
    Document *document = documents.open(path);
    if (document && !token.isEmpty()) {
        // The token belongs to the loaded record, so it is set after opening, on the user found by
        // cloud id.
        UserModel &users = document->getDocumentController()->userModel();
        users.setCloudToken(token, users.ptrUserAt(users.Uuid2Idx(cloudId)), readOnly);
    }
    return document;
}

UserClass *PrefsFixture::currentUser(Document *document)
{
    UserModel &users = document->getDocumentController()->userModel();
    // The pointer goes stale when the list replaces the record; fetch it again after an update.
    return users.ptrUserAt(users.currentIdx());
}

KyTest::FakeCloud *PrefsFixture::cloud(Document *document)
{
    return qobject_cast<KyTest::FakeCloud *>(document->getDocumentController()->cloud());
}

QPushButton *PrefsUi::logOutButton(QWidget &dialog)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Log Out"))
            return button;
    return nullptr;
}
