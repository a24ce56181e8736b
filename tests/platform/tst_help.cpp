// Help opens our own pages from the installed data folder in the desktop's
// browser; the browser is stood in for by a URL handler.
#include "help.h"
#include "messagecapture.h"
#include "testenvironment.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

class TstHelp : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this by name through the meta-object system, so it must stay a slot
    // taking a QUrl, and its name must match the string given in initTestCase().
    void openFile(const QUrl &url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void opensInstalledPage_data();
    void opensInstalledPage();
    void missingHelpFolderOpensNothing();
    void installedPagesLinkToInstalledFiles();

private:
    QList<QUrl> m_opened;
    QString m_installed;
};

void TstHelp::initTestCase()
{
    m_installed = QStringLiteral(KY_INSTALLED_DATA_DIR);
    QVERIFY2(QFile::exists(m_installed + QLatin1String("/help/index.html")),
             "the help pages must be installed first (install fixture)");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
    registerHelp();
}

// Stops file URLs from being sent to this object once the tests are over.
void TstHelp::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Runs before every test function and every data row. The cleared list lets a row expect exactly
// one URL, and setting the variable again undoes the change made by
// missingHelpFolderOpensNothing().
void TstHelp::init()
{
    m_opened.clear();
    qputenv("KYRONA_DATA_DIR", m_installed.toLocal8Bit());
}

void TstHelp::opensInstalledPage_data()
{
    QTest::addColumn<QByteArray>("page");
    // A default QByteArray still returns a non-null constData(), so a null page name needs this
    // flag; the "empty name" row passes a real empty string instead.
    QTest::addColumn<bool>("nullPage");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("warnings");
    QTest::newRow("assessments") << QByteArray("asmts.html") << false << "asmts.html" << 0;
    QTest::newRow("start page") << QByteArray() << true << "index.html" << 0;
    QTest::newRow("empty name") << QByteArray("") << false << "index.html" << 0;
    // An unknown page falls back to the start page, and only this case warns.
    QTest::newRow("missing page") << QByteArray("nowhere.html") << false << "index.html" << 1;
}

void TstHelp::opensInstalledPage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, nullPage);
    QFETCH(QString, file);
    QFETCH(int, warnings);
    KyTest::MessageCapture capture;
    openHelp(nullPage ? nullptr : page.constData());

    QCOMPARE(m_opened.size(), 1);
    const QUrl url = m_opened.first();
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toLocalFile(), m_installed + QLatin1String("/help/") + file);
    QVERIFY(QFile::exists(url.toLocalFile()));
    QCOMPARE(capture.count(QtWarningMsg), warnings);
}

void TstHelp::missingHelpFolderOpensNothing()
{
    KyTest::ScratchDir data;
    qputenv("KYRONA_DATA_DIR", data.path().toLocal8Bit());
    KyTest::MessageCapture capture;
    openHelp("asmts.html");
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(capture.count(QtWarningMsg), 1);
    QCOMPARE(capture.count(data.path() + QLatin1String("/help")), 1);
}

void TstHelp::installedPagesLinkToInstalledFiles()
{
    const QDir help(m_installed + QLatin1String("/help"));
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    QVERIFY(pages.contains(QStringLiteral("index.html")));
    QVERIFY(pages.contains(QStringLiteral("asmts.html")));
    // The name ends at the closing quote and may hold neither '#' nor ':'. So "asmts.html" is
    // captured, while a link with a scheme or with an anchor, such as "asmts.html#top", does not
    // match at all and is not checked.
    const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"#:]+)\""));
    for (const QString &page : pages) {
        QFile file(help.filePath(page));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QVERIFY2(html.contains(QLatin1String("<title>")), qPrintable(page));
        auto it = reference.globalMatch(html);
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            // A relative target is looked up from the help folder, which is right because the
            // pages listed above all lie directly in it.
            QVERIFY2(help.exists(target), qPrintable(page + QLatin1String(" -> ") + target));
        }
    }
}

QTEST_MAIN(TstHelp)
#include "tst_help.moc"
