/*
 * Reads a column of the User table straight from the database file and saves grabbed images,
 * creating their folder first.
 */
#include "panesfixture.h"

#include "sqlitefile.h"

#include <QDir>

QString PanesFixture::storedUserColumn(const QString &column) const
{
    return KyTest::sqlite3(path, QStringLiteral("SELECT %1 FROM User;").arg(column));
}

bool saveScreenshot(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return image.save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name);
}
