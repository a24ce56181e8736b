#pragma once

#include "kyuuid.h"

#include <QByteArray>
#include <QDate>
#include <QDebug>
#include <QObject>
#include <QString>

#include <ctime>

// A challenge level of the coherence thresholds, 1 (low) to 4 (highest).
using ChallengeLevel = int;

// One user of an open database: identity, breath pacer and stress baseline,
// the cloud account and the handheld device the user is linked to. The
// per-user preferences travel as a small settings XML text, kept beside the
// parsed values. A record never holds password bytes, and neither the local
// password nor the cloud token is ever written to a log or a table.
class UserClass : public QObject
{
public:
    enum Gender
    {
        GenderNotGiven = -1,
        Male = 0,
        Female = 1,
    };
    enum CloudStatus
    {
        CloudSynced = 0,
        // Added as a cloud user while the service was unreachable: the
        // account is still to be created.
        CloudAccountPending = 1,
    };

    // The identity part. A copy never carries the password bytes read from
    // an older file, so no record made from a copy holds them.
    struct ConstMembers
    {
        ConstMembers();
        ConstMembers(const ConstMembers &other);
        ConstMembers &operator=(const ConstMembers &other);

        QString firstName;
        QString lastName;
        QString email;
        QByteArray password;
        int dateOfBirth = 0; // YYYYMMDD, 0 when not given
        int sex = GenderNotGiven;
        time_t created;
        double timeCorrection = 0; // hours, UTC minus local time
        UserId userId;
    };

    UserClass();
    explicit UserClass(const ConstMembers &identity);
    // The identity given, everything else from `other`; values in other's
    // settings text win over its parsed members.
    UserClass(const ConstMembers &identity, const UserClass &other);
    // The record as loaded from a row: the settings text is parsed and kept
    // exactly as given.
    UserClass(const ConstMembers &identity, const QString &syncId, bool mostRecent,
              const QString &settings, time_t updated, const QString &cloudToken, bool readOnly,
              ChallengeLevel defaultChallenge, CloudStatus cloudStatus,
              const QString &localPassword, time_t lastCloudSync);
    ~UserClass() override;

    static const QString kBreathPacer;
    static const QString kBreathPacerEnabled;
    static const QString kBreathCycleTimeMSecs;
    static const QString kStressBaseLine;
    static const QString kRMSSD;
    static const QString kSD;
    static const QString kAssessmentSettings;
    static const QString kPercentArtifactCalc;
    static const QString kFlags;
    static const QString kPresentUpgradeCloudPrompt;
    static const QString kAutoShowCloud;

    static QString toXmlString(const UserClass &user);
    // The same with the cloud prompt flag given, for a thread that must not
    // read the settings store.
    static QString toXmlString(const UserClass &user, bool prompt);
    // Parses `text` into the record's settings members; the record's own
    // settings text is never changed. A text that does not parse is reported
    // and leaves the members as they were.
    static void fromXmlString(const QString &text, UserClass *user);

    QString getFirstAndLastNameOrEmail(bool withEmail) const;
    int ageToday() const;
    // Completed years on `day`, by the YYYYMMDD subtraction the stored
    // assessments were made with.
    int ageOn(const QDate &day) const;
    bool presentUpgradeCloudPrompt() const;
    QString getCloudToken(bool *readOnly) const;

    const ConstMembers &identity() const { return m_identity; }
    const UserId &userId() const { return m_identity.userId; }

    QString syncId() const { return m_syncId; }
    void setSyncId(const QString &syncId) { m_syncId = syncId; }
    bool isMostRecent() const { return m_mostRecent; }
    void setMostRecent(bool recent) { m_mostRecent = recent; }

    // A duration in seconds, despite the name the settings XML gave it.
    double getBreathCycleTimeMSecs() const { return m_breathCycleTime; }
    bool breathPacerShown() const { return m_breathPacerShown; }
    double stressBaselineRmssd() const { return m_rmssd; }
    double stressBaselineSd() const { return m_sd; }
    int percentArtifactCalc() const { return m_percentArtifactCalc; }
    bool promptUpgradeFlag() const { return m_promptUpgrade; }
    bool autoShowCloud() const { return m_autoShowCloud; }

    // Setters of the settings-XML members; each renews the settings text.
    void setBreathCycleTime(double seconds);
    void setBreathPacerShown(bool shown);
    void setStressBaseline(double rmssd, double sd);
    void setPercentArtifactCalc(int percent);
    void setPromptUpgradeFlag(bool prompt);
    void setAutoShowCloud(bool show);

    QString settingsText() const { return m_settings; }

    time_t updated() const { return m_updated; }
    void setUpdated(time_t updated) { m_updated = updated; }
    void setCloudToken(const QString &token, bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    ChallengeLevel defaultChallenge() const { return m_defaultChallenge; }
    void setDefaultChallenge(ChallengeLevel level) { m_defaultChallenge = level; }
    CloudStatus cloudStatus() const { return m_cloudStatus; }
    void setCloudStatus(CloudStatus status) { m_cloudStatus = status; }
    QString localPassword() const { return m_localPassword; }
    void setLocalPassword(const QString &password) { m_localPassword = password; }
    time_t lastCloudSync() const { return m_lastCloudSync; }
    void setLastCloudSync(time_t when) { m_lastCloudSync = when; }

private:
    void renewSettingsText();

    ConstMembers m_identity;
    QString m_syncId;
    bool m_mostRecent = true;
    double m_breathCycleTime = 10.0;
    bool m_breathPacerShown = true;
    QString m_settings;
    double m_rmssd = 0;
    double m_sd = 0;
    time_t m_updated = 0;
    QString m_cloudToken;
    bool m_readOnly = false;
    ChallengeLevel m_defaultChallenge = 1;
    CloudStatus m_cloudStatus = CloudSynced;
    bool m_promptUpgrade = false;
    bool m_autoShowCloud = false;
    QString m_localPassword;
    time_t m_lastCloudSync = 0;
    bool m_parsing = false;
    int m_percentArtifactCalc = 0;
};

// Name, id and access kind only: never a password or token.
QDebug operator<<(QDebug stream, const UserClass &user);
