// The open and save panels on the real QFileDialog, answered by the dialog
// responder as a user would.
#include "dialogresponder.h"
#include "filepanels.h"
#include "signalwait.h"
#include "testenvironment.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Makes a one-byte file. A failed check in a helper like this marks the test as failed but returns
// only from the helper, so the test itself runs on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// What the panel showed when it came up.
struct Shown
{
    QString title;
    QStringList nameFilters;
    QStringList selected;
    // Sorted by listedNames, so it tells which files are shown but not in which order the view has
    // them.
    QStringList listed;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QString defaultSuffix;
    // The reverse of the dialog's DontConfirmOverwrite option.
    bool confirmsOverwrite = false;
};

// Presses Open or Save, as the user does.
void confirm(QFileDialog *dialog)
{
    // The button box is found by the object name Qt gives it inside its own dialog. A native
    // platform dialog has no such child, so these tests rely on the Qt one.
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *button = buttons ? buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen
                                                        ? QDialogButtonBox::Open
                                                        : QDialogButtonBox::Save)
                                  : nullptr;
    // Clicking a disabled button does nothing and would leave the panel open, with the caller
    // still waiting for it.
    QVERIFY(button && button->isEnabled());
    button->click();
}

// The view the panel shows its folder in (list or detail view).
QAbstractItemView *fileList(QFileDialog *dialog)
{
    // QFileDialog holds both views at once and shows one of them. The result is null if neither is
    // visible.
    for (const char *name : {"listView", "treeView"}) {
        auto *view = dialog->findChild<QAbstractItemView *>(QLatin1String(name));
        if (view && view->isVisibleTo(dialog))
            return view;
    }
    return nullptr;
}

// The names the panel lists in its folder, once the folder has loaded.
QStringList listedNames(QFileDialog *dialog, int expected)
{
    QAbstractItemView *view = fileList(dialog);
    QStringList names;
    if (!view)
        return names;
    // The file system model fills in the background, so the rows are awaited. Waiting for at least
    // the expected number lets surplus files through to the comparison, where they are noticed. If
    // too few arrive, the names found so far are returned.
    KyTest::waitUntil([&] { return view->model()->rowCount(view->rootIndex()) >= expected; });
    // The root index is fetched again, since the model may have changed during the wait.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.append(view->model()->index(row, 0, root).data().toString());
    names.sort();
    return names;
}

Shown look(QFileDialog *dialog, int expectedFiles)
{
    Shown shown;
    shown.title = dialog->windowTitle();
    shown.nameFilters = dialog->nameFilters();
    // The listing comes before the selection because it waits for the folder to load.
    shown.listed = listedNames(dialog, expectedFiles);
    shown.selected = dialog->selectedFiles();
    shown.acceptMode = dialog->acceptMode();
    shown.defaultSuffix = dialog->defaultSuffix();
    shown.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    return shown;
}

} // namespace

class TstFilePanels : public QObject
{
    Q_OBJECT
private slots:
    void openPanelShowsMatchingFilesWithFirstSelected_data();
    void openPanelShowsMatchingFilesWithFirstSelected();
    void cancelGivesNullPath_data();
    void cancelGivesNullPath();
    void savePanelAddsExtension();
    void savePanelAsksBeforeReplacing_data();
    void savePanelAsksBeforeReplacing();
    void runnerCanBeReplaced();
    void requestsPickFirstFileByName();
};

void TstFilePanels::openPanelShowsMatchingFilesWithFirstSelected_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("image");
    // Files are made in reverse order, so a listing in creation order would
    // put the wrong one first.
    QTest::newRow("database") << "kydb" << QStringList() << QStringList{"c.txt", "b.kydb", "a.kydb"}
                              << QStringList{"*.kydb"} << QStringList{"a.kydb", "b.kydb"}
                              << "open-panel.png";
    // All extensions go into one filter in the order given, wav before mp3. The files follow their
    // names instead, so x.wav is first and z.ogg and w.txt are left out.
    QTest::newRow("sounds") << "" << QStringList{"wav", "mp3"}
                            << QStringList{"z.ogg", "y.mp3", "x.wav", "w.txt"}
                            << QStringList{"*.wav *.mp3"} << QStringList{"x.wav", "y.mp3"} << "";
    // The single extension leads the filter and the list follows it. That order has no say in the
    // selection: b.txt comes before c.kydb by name and is the one picked.
    QTest::newRow("both") << "kydb" << QStringList{"txt"} << QStringList{"b.txt", "c.kydb", "d.wav"}
                          << QStringList{"*.kydb *.txt"} << QStringList{"b.txt", "c.kydb"} << "";
}

void TstFilePanels::openPanelShowsMatchingFilesWithFirstSelected()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, extensions);
    QFETCH(QStringList, files);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, listed);
    QFETCH(QString, image);
    KyTest::ScratchDir dir;
    for (const QString &name : files)
        touch(dir.filePath(name));

    KyTest::DialogResponder responder;
    Shown shown;
    QImage grabbed;
    QColor selectedRow;
    QColor firstRowExpected;
    // This runs while openExistingFileDialog below is waiting for its panel. It stores what it
    // sees in the locals, and most checks are made after that call has returned, as a failed check
    // in here would leave only the lambda.
    responder.answerWith([&](QDialog *dialog) {
        auto *panel = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(panel);
        shown = look(panel, listed.size());
        if (!image.isEmpty()) {
            QAbstractItemView *view = fileList(panel);
            QVERIFY(view);
            // Let the list paint its selection before the grab.
            KyTest::waitUntil([&] { return !view->selectionModel()->selectedRows().isEmpty(); });
            grabbed = panel->grab().toImage();
            const QModelIndexList rows = view->selectionModel()->selectedRows();
            QCOMPARE(rows.size(), 1);
            const QRect rect = view->visualRect(rows.first());
            // Samples the selected row 4 pixels in from its right edge at mid-height, to hit the
            // row's background and not the file name.
            const QPoint centre =
                view->viewport()->mapTo(panel, QPoint(rect.right() - 4, rect.center().y()));
            // The grabbed image is measured in device pixels and the point in widget coordinates.
            // At a ratio of 2, the point (100, 50) is pixel (200, 100).
            selectedRow = grabbed.pixelColor(centre * grabbed.devicePixelRatio());
            firstRowExpected = view->palette().color(QPalette::Active, QPalette::Highlight);
        }
        confirm(panel);
    });
    const QString chosen =
        openExistingFileDialog(QStringLiteral("Open Database"), dir.path(), extension, extensions);

    QCOMPARE(responder.unexpectedCount(), 0);
    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(shown.title, QStringLiteral("Open Database"));
    QCOMPARE(shown.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(shown.nameFilters, filters);
    QCOMPARE(shown.listed, listed);
    // Nothing was clicked in the list, so the first match by name was preselected, and pressing
    // Open returns that same file.
    QCOMPARE(shown.selected, QStringList{dir.filePath(listed.first())});
    QCOMPARE(chosen, dir.filePath(listed.first()));
    if (!image.isEmpty()) {
        QVERIFY(!grabbed.isNull());
        QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
        QVERIFY(grabbed.save(QStringLiteral(KY_SCREENSHOT_DIR "/") + image));
        QCOMPARE(selectedRow, firstRowExpected);
    }
}

void TstFilePanels::cancelGivesNullPath_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void TstFilePanels::cancelGivesNullPath()
{
    QFETCH(bool, save);
    KyTest::ScratchDir dir;
    // With a file there to preselect, a null result can only come from the cancel and not from an
    // empty selection.
    touch(dir.filePath(QStringLiteral("a.kydb")));
    KyTest::DialogResponder responder;
    responder.answerText(QStringLiteral("Cancel"));
    const QString chosen =
        save ? openNewFileDialog(QStringLiteral("New Database"), dir.path(), QStringLiteral("kydb"))
             : openExistingFileDialog(QStringLiteral("Open Database"), dir.path(),
                                      QStringLiteral("kydb"));
    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(responder.unexpectedCount(), 0);
    // Tests for null and not just for empty, as that is how a cancelled panel is reported.
    QVERIFY(chosen.isNull());
}

void TstFilePanels::savePanelAddsExtension()
{
    KyTest::ScratchDir dir;
    touch(dir.filePath(QStringLiteral("a.kydb")));
    KyTest::DialogResponder responder;
    Shown shown;
    responder.answerWith([&](QDialog *dialog) {
        auto *panel = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(panel);
        shown = look(panel, 1);
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // Replaces the preselected a.kydb. The name is typed without an extension, and the panel's
        // default suffix turns copy into copy.kydb.
        name->setText(QStringLiteral("copy"));
        confirm(panel);
    });
    const QString chosen =
        openNewFileDialog(QStringLiteral("New Database"), dir.path(), QStringLiteral("kydb"));

    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(shown.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(shown.nameFilters, QStringList{"*.kydb"});
    QCOMPARE(shown.defaultSuffix, QStringLiteral("kydb"));
    QVERIFY(shown.confirmsOverwrite);
    // The save panel also preselects the first existing file, which is why accepting it unchanged
    // leads to the overwrite question tested below.
    QCOMPARE(shown.selected, QStringList{dir.filePath(QStringLiteral("a.kydb"))});
    QCOMPARE(chosen, dir.filePath(QStringLiteral("copy.kydb")));
}

void TstFilePanels::savePanelAsksBeforeReplacing_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replace") << int(QMessageBox::Yes) << true;
    QTest::newRow("keep") << int(QMessageBox::No) << false;
}

void TstFilePanels::savePanelAsksBeforeReplacing()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    KyTest::ScratchDir dir;
    touch(dir.filePath(QStringLiteral("b.kydb")));
    touch(dir.filePath(QStringLiteral("a.kydb")));
    KyTest::DialogResponder responder;
    bool stillOpenAfterQuestion = false;
    // Two answers are set up for two dialogs: this one handles the panel, and the one below
    // handles the question that pressing Save brings up.
    responder.answerWith([&](QDialog *dialog) {
        auto *panel = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(panel);
        look(panel, 2);
        // The preselected a.kydb exists: accepting asks first.
        confirm(panel);
        // The click comes back only once the question is answered. Yes has closed the panel by
        // then. No leaves it open, and it has to be rejected here or the call below would never
        // return.
        stillOpenAfterQuestion = panel->isVisible();
        if (stillOpenAfterQuestion)
            panel->reject();
    });
    responder.answer(QMessageBox::StandardButton(answer));
    const QString chosen =
        openNewFileDialog(QStringLiteral("New Database"), dir.path(), QStringLiteral("kydb"));

    // The panel is the first dialog seen and the overwrite question the second, so index 1 below
    // is the message box.
    QCOMPARE(responder.seen().size(), 2);
    QCOMPARE(responder.unexpectedCount(), 0);
    QVERIFY(responder.seen().at(1).isMessageBox);
    QVERIFY2(responder.seen().at(1).text.contains(QStringLiteral("a.kydb")),
             qPrintable(responder.seen().at(1).text));
    QCOMPARE(stillOpenAfterQuestion, !replaced);
    if (replaced)
        QCOMPARE(chosen, dir.filePath(QStringLiteral("a.kydb")));
    else
        QVERIFY(chosen.isNull());
}

void TstFilePanels::runnerCanBeReplaced()
{
    KyTest::ScratchDir dir;
    touch(dir.filePath(QStringLiteral("b.kydb")));
    touch(dir.filePath(QStringLiteral("a.kydb")));
    QList<FileDialogRequest> requests;
    // The runner takes the place of the real panel and gets the finished request, so no dialog
    // appears. The function returns the runner set before, which is empty when none was.
    const FileDialogRunner previous = setFileDialogRunner([&](const FileDialogRequest &request) {
        requests.append(request);
        return request.mode == FileDialogRequest::Mode::Open ? QStringLiteral("/chosen/open.kydb")
                                                             : QString();
    });
    QVERIFY(!previous);

    QCOMPARE(openExistingFileDialog(QStringLiteral("Open"), dir.path(), QStringLiteral("kydb")),
             QStringLiteral("/chosen/open.kydb"));
    QVERIFY(openNewFileDialog(QStringLiteral("New"), dir.path(), QStringLiteral("kydb")).isNull());
    // Puts the earlier runner back before the requests are checked. Ours refers to the local list,
    // and a failed check below would otherwise leave it installed after that list is gone.
    const FileDialogRunner ours = setFileDialogRunner(previous);
    QVERIFY(ours);

    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).mode, FileDialogRequest::Mode::Open);
    QCOMPARE(requests.at(0).title, QStringLiteral("Open"));
    QCOMPARE(requests.at(0).folder, dir.path());
    // The request carries the bare file name with the folder beside it, whereas the panel itself
    // reports full paths.
    QCOMPARE(requests.at(0).selectedFile, QStringLiteral("a.kydb"));
    QCOMPARE(requests.at(0).patterns, QStringList{"*.kydb"});
    QVERIFY(requests.at(0).defaultSuffix.isEmpty());
    QCOMPARE(requests.at(1).mode, FileDialogRequest::Mode::Save);
    QCOMPARE(requests.at(1).title, QStringLiteral("New"));
    QCOMPARE(requests.at(1).defaultSuffix, QStringLiteral("kydb"));
    QCOMPARE(requests.at(1).selectedFile, QStringLiteral("a.kydb"));
}

void TstFilePanels::requestsPickFirstFileByName()
{
    KyTest::ScratchDir dir;
    // Enough names that a hashed directory order is all but sure to differ
    // from the sorted one somewhere.
    for (int i = 40; i >= 10; --i)
        touch(dir.filePath(QStringLiteral("s%1.kydb").arg(i)));
    touch(dir.filePath(QStringLiteral("a.txt")));
    // This name matches the pattern and sorts before s10.kydb, so picking s10.kydb shows that
    // hidden files are passed over. The numbers start at 10 to keep two digits each, which makes
    // text order and number order agree.
    touch(dir.filePath(QStringLiteral(".hidden.kydb")));
    QCOMPARE(openFileRequest(QString(), dir.path(), QStringLiteral("kydb"), {}).selectedFile,
             QStringLiteral("s10.kydb"));
    QCOMPARE(openFileRequest(QString(), dir.path(), QString(), {"txt"}).selectedFile,
             QStringLiteral("a.txt"));
    // With no matching file, or with a folder that does not exist, the request is still made and
    // just has no file selected.
    QVERIFY(
        openFileRequest(QString(), dir.path(), QStringLiteral("wav"), {}).selectedFile.isEmpty());
    QVERIFY(openFileRequest(QString(), dir.filePath(QStringLiteral("missing")),
                            QStringLiteral("kydb"), {})
                .selectedFile.isEmpty());
}

// The panels are widgets, so this program needs the full QApplication that QTEST_MAIN sets up; the
// GUI-less variant would not do.
QTEST_MAIN(TstFilePanels)
#include "tst_filepanels.moc"
