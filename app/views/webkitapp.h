#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>

// The web window of the HTML applets. So far a bare window that shows
// embedded in the document window or on its own, and the class functions on
// the user's media folder.
class WebKitApp : public QMainWindow
{
    Q_OBJECT
public:
    // A separate window is top-level; an embedded one lives in `owner`.
    WebKitApp(QWidget *owner, const QString &address, bool separate, bool nubeta, bool library);

    // The Documents folder followed by "/Kyrona/Media".
    static QString userInspirationDir();
    // Creates the user's media folder with any missing parent folders; an
    // existing folder stays untouched.
    static void makeUserInspirationDir();

public slots:
    // The live values a recording or replay hands the games view; its pages
    // are not built yet, so they go nowhere.
    void onScore(int, int, float, float, int *, int) {}
    void onIbi(int, int, int) {}
    void onPpg(QByteArray, bool) {}
};
