#include "fonts.h"

#include <QFont>
#include <QStringList>

namespace Fonts {

void installSubstitutes()
{
    const QString dejaVu = QStringLiteral("DejaVu Sans");
    const QString liberation = QStringLiteral("Liberation Sans");
    // Lucida Grande and Tahoma are wide humanist faces: DejaVu Sans is the
    // closer match. Arial and Helvetica share Liberation Sans' metrics.
    QFont::insertSubstitutions(QStringLiteral("Lucida Grande"), {dejaVu, liberation});
    QFont::insertSubstitutions(QStringLiteral("LucidaGrande"), {dejaVu, liberation});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {dejaVu, liberation});
    for (const char *family : {"ArialMT", "Arial", "Arial Regular", "Helvetica"})
        QFont::insertSubstitutions(QLatin1String(family), {liberation, dejaVu});
}

} // namespace Fonts
