#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace KyTest {

// Database fixture files written and read from outside the program: a file
// is made through a connection of its own that is gone before the code
// under test opens it, and checked with the sqlite3 command-line tool.

// Runs the statements on the file (created when missing); false, with a
// warning, at the first that fails.
bool makeDatabase(const QString &path, const QStringList &statements);

// The sqlite3 tool's output for `sql` on the file (read-only), rows on
// lines, columns separated by "|", without the final line end. A null
// string when the tool fails.
QString sqlite3(const QString &path, const QString &sql);
// The same through a read-write connection: a journal left by a writer that
// was killed is rolled back first, as the program's next opening does, where
// a read-only connection refuses the file.
QString sqlite3Recovering(const QString &path, const QString &sql);

// The SHA-256 of the file's bytes; empty when it cannot be read.
QByteArray sha256(const QString &path);

} // namespace KyTest
