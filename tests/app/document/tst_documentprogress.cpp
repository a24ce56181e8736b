// The progress history page in a real window over a real database: built
// in place of the graphs, rebuilt in the other date order, and the user who
// is to see the cloud once sees it on the first visit.
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "progress.h"
#include "userclass.h"
#include "usermodel.h"

#include <QGridLayout>
#include <QPointer>
#include <QtTest>

class TstDocumentProgress : public QObject
{
    Q_OBJECT
private slots:
    void pageTakesTheGraphsPlace();
    void dateOrderRebuildsThePage();
    void cloudShownOnceOnTheFirstVisit();
};

void TstDocumentProgress::pageTakesTheGraphsPlace()
{
    DocumentFixture fixture;
    QPointer<Document> window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    DocumentUi *ui = window->getUi();
    QVERIFY(!window->progress());

    window->onProgress();
    QPointer<Progress> page = window->progress();
    QVERIFY(page);
    QCOMPARE(window->viewmode.widget(), Viewmode::ProgressView);
    QCOMPARE(ui->top->parentWidget(), window->invisible);
    QCOMPARE(ui->horizontalLayout->itemAtPosition(0, 0)->widget(), page.data());
    QVERIFY(window->progressScene);

    // Once more: a fresh page and scene, the old ones gone.
    QPointer<QGraphicsScene> scene = window->progressScene;
    window->onProgress();
    QVERIFY(page.isNull());
    QVERIFY(scene.isNull());
    QVERIFY(window->progress());
}

void TstDocumentProgress::dateOrderRebuildsThePage()
{
    DocumentFixture fixture;
    QPointer<Document> window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    window->onProgress();
    QPointer<Progress> page = window->progress();
    const bool before = window->controller.progressDateOrder();

    // Asked from the page's own legend: the page goes only afterwards.
    window->toggleProgressDateOrder();
    QVERIFY(page);
    QTRY_VERIFY(page.isNull());
    QVERIFY(window->progress());
    QCOMPARE(window->controller.progressDateOrder(), !before);
}

void TstDocumentProgress::cloudShownOnceOnTheFirstVisit()
{
    DocumentFixture fixture;
    QPointer<Document> window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    users.setAutoShowCloud(-1, true);
    QVERIFY(users.userAt(users.currentIdx())->autoShowCloud());

    // The first visit clears the flag for good; the cloud window itself is
    // the web window's.
    window->onProgress();
    QVERIFY(!users.userAt(users.currentIdx())->autoShowCloud());
    QTest::qWait(20);
    QVERIFY(window->progress());
}

QTEST_MAIN(TstDocumentProgress)
#include "tst_documentprogress.moc"
