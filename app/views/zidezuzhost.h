#pragma once

#include "kyuuid.h"
#include "userclass.h"

#include <QString>
#include <QVariant>

class BreathPacer;
class QWidget;
class UserModel;
class Viewmode;
struct SessionData;

// What the mandala window needs of the document window it belongs to and
// of that window's controller. The document side implements it; the mandala
// never reaches the window's own classes.
class ZidezuzHost
{
public:
    virtual ~ZidezuzHost();

    // The document window: the dialog's parent.
    virtual QWidget *windowWidget() = 0;
    virtual Viewmode *getViewmode() = 0;
    // The controller's current challenge level.
    virtual ChallengeLevel challengeLevel() = 0;
    // Fills a fresh `data` with the stored session `id`.
    virtual void setupSessionData(SessionId id, SessionData &data, bool filter) = 0;
    virtual UserModel *getUserModel() = 0;
    // Null while the window has none.
    virtual BreathPacer *breathPacer() = 0;
    virtual void storeSetting(const QString &key, const QVariant &value) = 0;
};
