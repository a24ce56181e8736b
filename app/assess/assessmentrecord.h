#pragma once

#include "coherence/coherencetypes.h"
#include "kyuuid.h"

#include <QDateTime>
#include <QObject>
#include <QVector>

namespace KyAssess {

// One assessment result in memory: the measures the SDK computed, when it was
// made, the beats it was computed from and the person's age and gender at the
// time. The owner of a stored result is not part of it; callers name the user
// when storing.
class AssessmentRecord : public QObject
{
public:
    // The user record's code for "no gender given".
    static constexpr int kNoGender = -1;

    explicit AssessmentRecord(Merivo::AssessmentType type, QObject *parent = nullptr);
    AssessmentRecord(QObject *parent, const Merivo::Assessment &assessment, const QDateTime &date,
                     const SessionId &sessionId, const QVector<Merivo::ibi_t> &beats,
                     float limitsVersion, int age, int gender);
    AssessmentRecord(const AssessmentRecord &other);
    AssessmentRecord(const AssessmentRecord &other, QObject *parent);
    AssessmentRecord &operator=(const AssessmentRecord &other);
    ~AssessmentRecord() override;

    Merivo::AssessmentType type() const { return assessment.type; }
    // The recorded length of the beats in seconds.
    double beatsSeconds() const;
    // The beats in their stored text form, "812.5,790l,1500-a2-t1".
    QString beatsText() const;
    QString valuesForThisAgeText() const;

    // Kept whole: its norm bands of all ages travel with the record but are
    // never stored.
    Merivo::Assessment assessment;
    QDateTime date;
    SessionId sessionId;
    QVector<Merivo::ibi_t> beats;
    int age = 0;
    int gender = kNoGender;
    float limitsVersion = 0;

private:
    void copyContents(const AssessmentRecord &other);
};

// One entry of a user's history list.
struct AssessmentItem
{
    SessionId sessionId;
    QDateTime dateCreated;
    Merivo::AssessmentType type = Merivo::kAssessmentNotComputed;
    double mhrr = 0;
};

} // namespace KyAssess
