/*
 * Holds one assessment result and turns its beats and age values into the text that the table code
 * stores. Copying and assignment both go through copyContents, since a QObject cannot be copied by
 * itself. A new member must be added there too, or copies silently lose it.
 */
#include "assessmentrecord.h"

#include <QStringList>

namespace KyAssess {

AssessmentRecord::AssessmentRecord(Merivo::AssessmentType type, QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("AssessmentRecord"));
    // Only the type is set; every other measure keeps the default of its own type.
    assessment.type = type;
}

AssessmentRecord::AssessmentRecord(QObject *parent, const Merivo::Assessment &measures,
                                   const QDateTime &when, const SessionId &id,
                                   const QVector<Merivo::ibi_t> &recorded, float version,
                                   int personAge, int personGender)
    : QObject(parent)
    , assessment(measures)
    , date(when)
    , sessionId(id)
    , beats(recorded)
    , age(personAge)
    , gender(personGender)
    , limitsVersion(version)
{}

// The copy starts without a parent, so whoever makes it owns it.
AssessmentRecord::AssessmentRecord(const AssessmentRecord &other)
    : QObject(nullptr)
{
    copyContents(other);
}

AssessmentRecord::AssessmentRecord(const AssessmentRecord &other, QObject *parent)
    : QObject(parent)
{
    copyContents(other);
}

AssessmentRecord &AssessmentRecord::operator=(const AssessmentRecord &other)
{
    // Assignment replaces the contents but leaves the parent as it was.
    if (this != &other)
        copyContents(other);
    return *this;
}

AssessmentRecord::~AssessmentRecord() = default;

void AssessmentRecord::copyContents(const AssessmentRecord &other)
{
    setObjectName(other.objectName());
    assessment = other.assessment;
    date = other.date;
    sessionId = other.sessionId;
    beats = other.beats;
    age = other.age;
    gender = other.gender;
    limitsVersion = other.limitsVersion;
}

// Adds up every beat, whatever its artifact mark: 69 beats of 800 ms give 55.2 s.
double AssessmentRecord::beatsSeconds() const
{
    double total = 0;
    for (const Merivo::ibi_t &beat : beats)
        total += beat.ibi;
    return total * 0.001;
}

QString AssessmentRecord::beatsText() const
{
    QStringList items;
    items.reserve(beats.size());
    for (const Merivo::ibi_t &beat : beats)
        items << QString::fromStdString(beat.toText());
    return items.join(QLatin1Char(','));
}

QString AssessmentRecord::valuesForThisAgeText() const
{
    return QString::fromStdString(assessment.valuesForThisAge.toText());
}

} // namespace KyAssess
