// A cloud user's password in a legacy database, opened in the real window:
// the conversion keeps it in the credential store (the test session's own
// keyring), never in the new file, the settings or the log; the window's
// cloud client signs in with it against the HTTPS stand-in service, and
// deleting the user removes it.

#include "clienttable.h"
#include "cloudserver.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentui.h"
#include "fakeapplicationwindow.h"
#include "httpstestserver.h"
#include "legacyfixture.h"
#include "messagecapture.h"
#include "nubo.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "upgradedatabase.h"
#include "usermodel.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QtTest>

using namespace LegacyFixture;

namespace {

QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Every file of the folder (the database with its journals, the archive)
// whose bytes hold `secret`.
QStringList filesHolding(const QString &folder, const QByteArray &secret)
{
    QStringList found;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            found << info.fileName();
    }
    return found;
}

} // namespace

class TstConvertedCloudPassword : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void passwordKeptForTheLogIn_data();
    void passwordKeptForTheLogIn();

private:
    KyTest::ScratchDir m_data;
    std::unique_ptr<KyTest::TestCertificates> m_certificates;
    std::unique_ptr<KyTest::ScopedEnvironmentVariable> m_folder;
};

void TstConvertedCloudPassword::initTestCase()
{
    // Items are written: only into the keyring the test runner made.
    if (qEnvironmentVariableIsEmpty("KY_TEST_KEYRING_DIR"))
        QSKIP("needs the private keyring of scripts/with-keyring.sh");
    const QDir staged(qEnvironmentVariable("KYRONA_DATA_DIR"));
    for (const QString &name : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QVERIFY(QFile::link(staged.filePath(name), m_data.filePath(name)));
    m_certificates = std::make_unique<KyTest::TestCertificates>();
    QVERIFY2(m_certificates->isValid(), qPrintable(m_certificates->error()));
    m_certificates->trust();
    m_folder = std::make_unique<KyTest::ScopedEnvironmentVariable>("KYRONA_DATA_DIR",
                                                                   m_data.path().toUtf8());
}

void TstConvertedCloudPassword::passwordKeptForTheLogIn_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("password");
    // A layout converted as it is, and the oldest, raised by every step of
    // the ladder first; a password beyond ASCII keeps its bytes.
    QTest::newRow("version 10") << 10 << "secret1";
    QTest::newRow("version 0") << 0 << QString::fromUtf8("pässwörd-7");
}

void TstConvertedCloudPassword::passwordKeptForTheLogIn()
{
    QFETCH(int, version);
    QFETCH(QString, password);
    const QByteArray plain = password.toUtf8();

    KyTest::CloudServer server(*m_certificates);
    QVERIFY(server.start());
    QVERIFY(server.installSites(m_data.path()));
    server.addAccount(QStringLiteral("ann@example.org"), password);

    KyTest::ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("legacy.kydb"));
    Client ann;
    ann.password = QString::fromLatin1(plain.toHex());
    Client bob;
    bob.id = 2;
    bob.firstName = QStringLiteral("Bob");
    bob.email = QStringLiteral("bob@example.org");
    QVERIFY(sqlite3Script(path, QStringLiteral("BEGIN;\n") + layout(version) + insert(ann) +
                                    insert(bob) + QStringLiteral("COMMIT;\n")));

    KyTest::MessageCapture log;
    KyTest::FakeApplicationWindow app;
    KyTest::DialogResponder responder;
    responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    QPointer<Document> window = new Document(nullptr, path);
    app.addDocument(window);
    QVERIFY(KyTest::waitUntil(
        [&] { return !window || (window->isVisible() && !window->isConstructing()); }, 60000));
    QVERIFY(window);
    DocumentController *controller = window->getDocumentController();
    UserModel &users = controller->userModel();
    QCOMPARE(users.size(), 2);
    QVERIFY(QFileInfo::exists(UpgradeDatabase::archivePath(path)));
    QVERIFY(users.email2User(QStringLiteral("ann@example.org")));
    QVERIFY(users.email2User(QStringLiteral("bob@example.org")));
    const UserId annId = users.email2User(QStringLiteral("ann@example.org"))->userId();
    const UserId bobId = users.email2User(QStringLiteral("bob@example.org"))->userId();

    QCOMPARE(ClientTable::storedCloudPassword(annId), password);
    QVERIFY(ClientTable::storedCloudPassword(bobId).isEmpty());
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select count(*) from User where "
                                                  "length(Password) > 0")),
             QStringLiteral("0"));

    // The window's cloud client signs the converted user in with it.
    controller->cloud()->login(annId);
    QVERIFY(
        KyTest::waitUntil([&] { return server.count(QStringLiteral("user/login")) > 0; }, 20000));
    const auto logins = server.log();
    const auto sent = std::find_if(logins.begin(), logins.end(), [](const auto &request) {
        return request.route == QLatin1String("user/login");
    });
    QCOMPARE(sent->body.value(QStringLiteral("Email")).toString(),
             QStringLiteral("ann@example.org"));
    QCOMPARE(sent->body.value(QStringLiteral("Password")).toString(), password);

    // Neither the new file nor the settings nor a log line hold it, as text
    // or as the digits the old file kept; only the original, kept as it was
    // under its archive name, still has those.
    app.preferences()->sync();
    const QString settings =
        QSettings(QStringLiteral("Merivo"), QStringLiteral("kyrona")).fileName();
    const QString archive = QFileInfo(UpgradeDatabase::archivePath(path)).fileName();
    for (const QByteArray &form : {plain, plain.toHex()}) {
        QCOMPARE(filesHolding(dir.path(), form),
                 form == plain ? QStringList() : QStringList{archive});
        QFile conf(settings);
        QVERIFY(!conf.open(QIODevice::ReadOnly) || !conf.readAll().contains(form));
        for (const auto &line : log.lines())
            QVERIFY2(!line.text.toUtf8().contains(form), qPrintable(line.text));
    }

    // Deleting the user removes its password with it; the other stays.
    const int bobIndex = users.Uuid2Idx(bobId);
    entry(window->getUi()->userMenu.actions.select, users.getName(bobId))->trigger();
    QCOMPARE(users.currentIdx(), bobIndex);
    responder.answerText(QStringLiteral("Delete"));
    entry(window->getUi()->userMenu.actions.deleteUser, users.getName(annId))->trigger();
    QCOMPARE(responder.pendingAnswers(), 0);
    QCOMPARE(users.Uuid2Idx(annId), -1);
    QVERIFY(ClientTable::storedCloudPassword(annId).isEmpty());

    delete window.data();
}

QTEST_MAIN(TstConvertedCloudPassword)
#include "tst_convertedcloudpassword.moc"
