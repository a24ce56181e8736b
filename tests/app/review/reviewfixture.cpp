/*
 * Builds one Session row as a map from column name to value and hands it to the database helper,
 * so that a test gets a session without recording one.
 */
#include "reviewfixture.h"

ReviewStore::ReviewStore() = default;

bool ReviewStore::addSession(const SessionId &id, const UserId &user, qint64 start, qint64 length,
                             const QVariantMap &overrides)
{
    QVariantMap row{
        {QStringLiteral("SessionUuid"), id.toString()},
        {QStringLiteral("UserUuid"), user.toString()},
        {QStringLiteral("DateCreated"), start},
        {QStringLiteral("LastModified"), start + length},
        {QStringLiteral("PulseStartTime"), start},
        {QStringLiteral("PulseEndTime"), start + length},
        {QStringLiteral("IBIStartTime"), start},
        {QStringLiteral("IBIEndTime"), start + length},
        {QStringLiteral("ZoneEPStartTime"), start},
        {QStringLiteral("ZoneEPEndTime"), start + length},
        {QStringLiteral("ChallengeLevel"), 2},
        {QStringLiteral("Achievement"), 100},
        {QStringLiteral("AvgCoherence"), 1.5},
        {QStringLiteral("PctMedium"), 30.0},
        {QStringLiteral("PctHigh"), 20.0},
        {QStringLiteral("AvgHRWithoutArtifacts"), 64},
        {QStringLiteral("ValidStatus"), 1},
    };
    // insert() replaces the value of a key already present and adds the key otherwise. An override
    // such as PulseStartTime 0 therefore wins over the default, and a column not listed above can
    // be set too.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        row.insert(it.key(), it.value());
    return db.insertRow(row);
}
