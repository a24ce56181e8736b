#include "documentfixture.h"

#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "signalwait.h"
#include "usersfixture.h"

#include <QTest>

DocumentFixture::DocumentFixture() = default;

DocumentFixture::~DocumentFixture()
{
    for (Document *document : app.documents())
        delete document;
}

QString DocumentFixture::databaseWithOneUser(const QString &name)
{
    const QString path = dir.filePath(name);
    DocumentController controller(path, nullptr);
    if (!controller.isOpen() || !controller.clientTable()->addUser(UsersFixture::record(
                                    QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                                    QStringLiteral("ada@example.org"), true)))
        return QString();
    return path;
}

Document *DocumentFixture::open(const QString &path)
{
    QPointer<Document> document = new Document(nullptr, path);
    app.addDocument(document);
    KyTest::waitUntil(
        [&] { return !document || (document->isVisible() && !document->isConstructing()); });
    // The toolbar's first refresh, a timer of its construction, makes the
    // current user current once more and with it the user's level; a test's
    // own choices come after it.
    if (document)
        QTest::qWait(20);
    return document;
}
