#pragma once

#include <QString>

class Document;
class DocumentController;
class QMenu;
class kyronaQt;

// What the application window asks of its document windows, in one place.
namespace ShellDocuments {

// The database file of a document window.
QString databasePath(Document *doc);
// The document window whose controller this is, or null.
Document *windowOf(DocumentController *controller);
// Ends the recording of the window whose controller holds the sensor, as a
// completed stop does (the session is saved).
void endRecording(DocumentController *holder);
// Closes the window's mandala window, if it has one open.
void closeZidezuzIfOpen(Document *doc);
// The Open Recent submenu of a document window, null while its menus are
// not built.
QMenu *recentMenu(Document *doc);

// The file panels of the two File commands: a path, or empty when cancelled.
QString askNewDatabase(const QString &title, const QString &folder);
QString askExistingDatabase(const QString &title, const QString &folder);

} // namespace ShellDocuments
