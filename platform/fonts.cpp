#include "fonts.h"

#include <QFont>
#include <QStringList>

namespace Fonts {

void installSubstitutes()
{
    const QString dejaVu = QStringLiteral("DejaVu Sans");
    const QString dejaVuCondensed = QStringLiteral("DejaVu Sans Condensed");
    const QString liberation = QStringLiteral("Liberation Sans");
    // Lucida Grande is a wide humanist face: DejaVu Sans is the closer match.
    // Tahoma is the narrow cut of that design, which DejaVu Sans Condensed
    // matches. Arial and Helvetica share Liberation Sans' metrics.
    QFont::insertSubstitutions(QStringLiteral("Lucida Grande"), {dejaVu, liberation});
    QFont::insertSubstitutions(QStringLiteral("LucidaGrande"), {dejaVu, liberation});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {dejaVuCondensed, dejaVu, liberation});
    for (const char *family : {"ArialMT", "Arial", "Arial Regular", "Helvetica"})
        QFont::insertSubstitutions(QLatin1String(family), {liberation, dejaVu});
}

} // namespace Fonts
