#pragma once

#include <QString>

#include <tuple>

class QSqlDatabase;

// The layout check of a user database and the file names of its
// conversion. The conversion of older layouts into a new file belongs to
// the same class once it exists.
class UpgradeDatabase
{
public:
    enum UpgradeState : int
    {
        NoUpgrade = 0,       // version 32, revision above 7
        FullUpgrade = 1,     // version 31 or lower: the layout must be converted
        RevisionUpgrade = 2, // version 32, revision 7 or lower
        NewerDatabase = 3,   // version 33 or higher
    };

    // The layout the table objects of the program create and read.
    static constexpr int kCurrentVersion = 32;
    static constexpr int kCurrentRevision = 8;

    // What the file says about its layout, read without writing anything.
    struct StoredLayout
    {
        bool hasVersionTable = false;
        int version = 0; // 0 without the table or its row
        bool hasRevisionTable = false;
        int revision = 0; // 0 without the table or its row
    };

    // Reads the layout of the open connection, creates the bookkeeping
    // tables when they are missing and applies the in-place repairs of the
    // stored revision, all in one transaction. The repairs run once per
    // file: that they ran is recorded beside them, so the stored revision
    // stays as it was for the revision upgrade. A file of a newer layout is
    // only read. Problems are logged, never shown.
    static std::tuple<UpgradeState, int, int> needsUpgrade(QSqlDatabase &database);

    static StoredLayout readLayout(QSqlDatabase &database);
    static UpgradeState stateOf(int version, int revision);

    // The conversion's new file and the name the old file is kept under:
    // the final ".kydb" of the path gives way to ".new" and ".Archive"; a
    // path without that ending gets them appended, so neither ever names
    // the database file itself.
    static QString convertedPath(const QString &path);
    static QString archivePath(const QString &path);
};
