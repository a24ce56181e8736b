// A program that exports every session of a database file the way the
// export dialog does, and says when the thread has started and when it has
// written the file; tests kill it part way.
//   export_child <database> <target> <mode>
#include "documentcontroller.h"
#include "exportclass.h"
#include "exportthread.h"
#include "filepanels.h"
#include "preferencesmodel.h"
#include "signalwait.h"
#include "usersettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <database> <target> <mode>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const int mode = QByteArray(argv[3]).toInt();
    // The settings store of the program, which keeps the device id the
    // records carry from run to run.
    PreferencesModel settings;
    UserSettings::install(&settings);
    DocumentController controller(path, nullptr);
    if (!controller.isOpen())
        return 3;
    setFileDialogRunner([&](const FileDialogRequest &) { return target; });
    ExportClass dialog(controller.database(), controller.primaryTable(), controller.clientTable(),
                       controller.userModel(), controller.cloud(), mode, path, nullptr);
    dialog.show();
    auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    QTreeWidgetItem *root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        qobject_cast<QCheckBox *>(tree->itemWidget(root->child(i), 0))->setChecked(true);
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    ExportThread *thread = dialog.exportThread();
    if (!thread)
        return 4;
    std::printf("started\n");
    std::fflush(stdout);
    if (!KyTest::waitUntil([&] { return thread->isFinished(); }, 120000))
        return 5;
    std::printf("done\n");
    std::fflush(stdout);
    UserSettings::install(nullptr);
    return 0;
}
