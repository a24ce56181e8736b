// Opens one database the way a program would and reports how the program
// ended: arguments are the path and the answer to a message box ("ok",
// "close", "escape", "none") or "exit" for a conversion left through its exit
// button. When nothing asks the program to end, it ends itself with 3.

#include "dialogresponder.h"
#include "documentcontroller.h"
#include "upgradedatabasedialog.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    const QString answer = arguments.at(2);

    KyTest::DialogResponder responder;
    if (answer == QLatin1String("ok"))
        responder.answer(QMessageBox::Ok);
    else if (answer == QLatin1String("close"))
        responder.answer(QMessageBox::Close);
    else if (answer == QLatin1String("exit"))
        UpgradeDatabaseDialog::install([](DocumentController *, int) { return -1; });
    // "escape" queues nothing: the responder presses Escape.

    DocumentController controller(arguments.at(1), nullptr);
    QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
