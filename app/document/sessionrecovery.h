#pragma once

#include "kyuuid.h"

#include <QString>
#include <QStringList>

class DocumentController;
class QWidget;
class Session;

// Recordings that their database refused (a full disk, no descriptors left,
// a file that became read-only): each is kept at once in a file of its own
// in the user's data folder and offered for saving into another database,
// then and at every start, until it is stored.
namespace SessionRecovery {

// "Recovery" in the user's data folder.
QString folder();
// The kept recordings, oldest first.
QStringList pending();

// Writes the session into a new recovery file; its path, or an empty string
// with the reason in *error.
QString keep(const Session &session, QString *error);
// Stores the kept session into the controller's database, for its own user
// when the database knows it and for the current user otherwise, and
// removes the file once stored (or once the database holds it already).
bool storeInto(const QString &file, DocumentController &target, QString *error);

// Asks whether to save one kept session into another database now; on yes,
// the open panel names an existing database and the session is stored
// there, through its window when one has it open. True once it is stored.
bool offer(const QString &file, QWidget *parent);
// Offers every kept session in turn.
void offerPending(QWidget *parent);

} // namespace SessionRecovery
