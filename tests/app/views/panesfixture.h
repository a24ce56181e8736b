#pragma once

#include "document.h"
#include "documentfixture.h"
#include "usermodel.h"

#include <QImage>
#include <QString>

// A real document window over a scratch database with one user, Ada, who is
// the current user: what the pacer, the panes and the challenge dialog are
// shown on.
class PanesFixture : public DocumentFixture
{
public:
    PanesFixture()
    {
        path = databaseWithOneUser();
        window = path.isEmpty() ? nullptr : open(path);
        if (window)
            window->getUserModel()->setCurrentIdx(0);
    }

    UserModel *users() const { return window->getUserModel(); }
    UserClass *user() const { return users()->ptrUserAt(0); }
    // The user's row as the file holds it, read from outside the program.
    QString storedUserColumn(const QString &column) const;

    QString path;
    Document *window = nullptr;
};

// Saves a grabbed image under the build folder's screenshots/.
bool saveScreenshot(const QImage &image, const QString &name);
