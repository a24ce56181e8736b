// The window's own commands on a real window over real database files:
// deleting with its question, saving a copy, the folders and pages handed
// to the desktop, annotations, import results and the pulse stream.
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "filepanels.h"
#include "session.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "tcpxml.h"
#include "userclass.h"
#include "usermodel.h"
#include "viewmode.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

// Receives the addresses the window hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TstDocumentCommands : public QObject
{
    Q_OBJECT
private slots:
    void importComplete_data();
    void importComplete();
    void desktopAddresses_data();
    void desktopAddresses();
    void deleteAsks_data();
    void deleteAsks();
    void saveCopy_data();
    void saveCopy();
    void annotations();
    void pulseStream();
    void breathPacerFlip();
};

void TstDocumentCommands::importComplete_data()
{
    QTest::addColumn<int>("clients");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0 << 0 << "Import Complete: nothing imported";
    QTest::newRow("one of each") << 1 << 1 << "Import Complete: 1 client, 1 session.";
    QTest::newRow("clients only") << 2 << 0 << "Import Complete: 2 clients, ";
    QTest::newRow("several of each") << 3 << 5 << "Import Complete: 3 clients, 5 sessions.";
}

void TstDocumentCommands::importComplete()
{
    QFETCH(int, clients);
    QFETCH(int, sessions);
    QFETCH(QString, text);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    window->importComplete(clients, sessions);
    QStringList shown;
    for (QLabel *label : window->findChildren<QLabel *>())
        shown << label->text();
    QVERIFY2(shown.contains(text), qPrintable(shown.join(" | ")));
}

void TstDocumentCommands::desktopAddresses_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QUrl>("url");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QTest::newRow("database folder")
        << "on_databaseFolder_triggered"
        << QUrl::fromLocalFile(DocumentController::defaultDatabasePath());
    QTest::newRow("media folder") << "on_mediaFolder_triggered"
                                  << QUrl::fromLocalFile(documents + "/Kyrona/Media");
    QTest::newRow("more products") << "onMoreFromMerivo" << QUrl("https://www.merivo.com/go/more");
}

void TstDocumentCommands::desktopAddresses()
{
    QFETCH(QString, slot);
    QFETCH(QUrl, url);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    UrlCatcher catcher;
    for (const char *scheme : {"file", "https"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    if (slot == QLatin1String("onMoreFromMerivo"))
        QVERIFY(QMetaObject::invokeMethod(window, "onMoreFromMerivo", Q_ARG(bool, true)));
    else
        QVERIFY(QMetaObject::invokeMethod(window, qPrintable(slot)));
    for (const char *scheme : {"file", "https"})
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(catcher.urls, QList<QUrl>{url});
}

void TstDocumentCommands::deleteAsks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("flag");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "";
    QTest::newRow("discard") << int(QMessageBox::Discard) << "1";
}

void TstDocumentCommands::deleteAsks()
{
    QFETCH(int, button);
    QFETCH(QString, flag);
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    const SessionId id = KyTest::storeSession(path, [](Session &) {});
    QVERIFY(!id.isNull());
    Document *window = fixture.open(path);
    QVERIFY(window);
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);

    QString text;
    int defaultButton = -1;
    fixture.responder.answerWith([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        text = box->text();
        defaultButton = box->standardButton(box->defaultButton());
        box->button(QMessageBox::StandardButton(button))->click();
    });
    QMetaObject::invokeMethod(window, "on_deleteSession_triggered");
    QCOMPARE(text, QStringLiteral("Really delete this session?"));
    QCOMPARE(defaultButton, int(QMessageBox::Cancel));
    QCOMPARE(KyTest::sqlite3(path, "SELECT DeleteFlag FROM Session WHERE SessionUuid = '" +
                                       id.toString() + "'"),
             flag);
}

void TstDocumentCommands::saveCopy_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("a bare name") << "x"
                                 << "x.kydb";
    QTest::newRow("with the extension") << "x.kydb"
                                        << "x.kydb";
    QTest::newRow("the extension inside") << "x.kydb.old"
                                          << "x.kydb.old";
}

void TstDocumentCommands::saveCopy()
{
    QFETCH(QString, given);
    QFETCH(QString, written);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    FileDialogRequest asked;
    const QString answer = fixture.dir.filePath(given);
    const FileDialogRunner before = setFileDialogRunner([&](const FileDialogRequest &request) {
        asked = request;
        return answer;
    });
    QMetaObject::invokeMethod(window, "on_saveAs_triggered");
    setFileDialogRunner(before);
    QCOMPARE(asked.title, QStringLiteral("Save Database As"));
    QCOMPARE(asked.folder, DocumentController::defaultDatabasePath());
    const QString copy = fixture.dir.filePath(written);
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(QDir(fixture.dir.path()).entryList({"x*"}, QDir::Files), QStringList{written});
    // The copy opens: its user is there.
    QCOMPARE(KyTest::sqlite3(copy, "SELECT count(*) FROM User"), QStringLiteral("1"));
}

void TstDocumentCommands::annotations()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QAction *action = window->MenuOptionToAction(Document::MenuAnnotations);
    QVERIFY(action);
    action->setEnabled(false);
    window->onNewTag(nullptr);
    QVERIFY(action->isEnabled());
    const bool before = window->controller.showAnnotations;
    QMetaObject::invokeMethod(window, "on_annotations_triggered");
    QCOMPARE(window->controller.showAnnotations, !before);
    QCOMPARE(action->text(),
             before ? QStringLiteral("Show Annotations") : QStringLiteral("Hide Annotations"));
    QMetaObject::invokeMethod(window, "on_annotations_triggered");
    QCOMPARE(window->controller.showAnnotations, before);
    QCOMPARE(action->text(),
             before ? QStringLiteral("Hide Annotations") : QStringLiteral("Show Annotations"));
}

void TstDocumentCommands::pulseStream()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    Tcpxml *server = window->controller.tcpxml();
    if (!server)
        QSKIP("this window has no live-data server");
    window->onPulseEnableChanged(true);
    QVERIFY(server->sendPulse);
    window->onPulseEnableChanged(false);
    QVERIFY(!server->sendPulse);
}

void TstDocumentCommands::breathPacerFlip()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    Document *window = fixture.open(path);
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    const bool before = users.bShowBreath(users.ptrUserAt(users.currentIdx()));
    QAction *action = window->MenuOptionToAction(Document::MenuBreathPacer);
    QVERIFY(action);
    for (bool shown : {!before, before}) {
        QMetaObject::invokeMethod(window, "on_breathPacer_triggered");
        QCOMPARE(users.bShowBreath(users.ptrUserAt(users.currentIdx())), shown);
        QCOMPARE(action->text(),
                 shown ? QStringLiteral("Hide Breath Pacer") : QStringLiteral("Show Breath Pacer"));
    }
}

QTEST_MAIN(TstDocumentCommands)
#include "tst_documentcommands.moc"
