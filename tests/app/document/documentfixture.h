#pragma once

#include "dialogresponder.h"
#include "fakeapplicationwindow.h"
#include "kymenuaction.h"
#include "testenvironment.h"

#include <QAction>
#include <QPointer>
#include <QString>

class Document;

// What a document window test needs: a stand-in application window with a
// real settings store, a responder for its message boxes, and database files
// with one user in a scratch folder.
class DocumentFixture
{
public:
    DocumentFixture();
    ~DocumentFixture();

    // A database file `name` holding one user.
    QString databaseWithOneUser(const QString &name = QStringLiteral("notes.kydb"));
    // Opens a window as the application window does and waits until its
    // second construction step has shown it; null when that did not happen.
    Document *open(const QString &path);
    // Chooses a menu command as the user does: false, and nothing runs,
    // when the command is missing or disabled.
    static bool trigger(QAction *action)
    {
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

    KyTest::ScratchDir dir;
    KyTest::FakeApplicationWindow app;
    KyTest::DialogResponder responder;
};
