#pragma once

#include "softwareupdater.h"

#include <QObject>
#include <QString>
#include <QUrl>

class SoftwareUpdater;

// Receives the outcome of one update check. A newer version gets a box with
// a button to its download page; "no update" gets a box only when the user
// asked; a failure is logged.
class updaterDelegate : public UpdaterDelegate
{
    Q_OBJECT
public:
    explicit updaterDelegate(bool userAsked, QObject *parent = nullptr);
    ~updaterDelegate() override;

    void updaterDidFindValidUpdate(const QString &version, const QUrl &downloadPage) override;
    void updaterDidNotFindUpdate() override;
    void updaterDidAbortWithError(const QString &error) override;

    static const QString kOpenPageButton;

private:
    bool m_userAsked;
};

// One update check: it owns the delegate that the shared updater calls back.
class KyUpdater : public QObject
{
    Q_OBJECT
public:
    explicit KyUpdater(bool userAsked);

    void start();
    updaterDelegate *sd() const { return m_sd; }
    void setSd(updaterDelegate *delegate);

    // The check of this run that started last; none before the first.
    static KyUpdater *current();

    // The setting that names the version feed, and its default.
    static const QString kFeedKey;
    static const QString kDefaultFeed;

private:
    bool m_userAsked;
    updaterDelegate *m_sd = nullptr;
};

// Starts a check with a new KyUpdater, which replaces the previous one.
void cocoaUpdaterCheckForUpdate(bool userAsked);
