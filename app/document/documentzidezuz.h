#pragma once

#include "documentwindow.h"
#include "zidezuzhost.h"

class Document;
class NativeWidget;

// Joins a document window to its mandala window both ways: what the
// mandala needs of the window and its controller, and what the controller
// asks of the mandala.
class ZidezuzLink : public ZidezuzHost, public MandalaControl
{
public:
    ZidezuzLink(Document *document, NativeWidget *window);

    // ZidezuzHost
    QWidget *windowWidget() override;
    Viewmode *getViewmode() override;
    ChallengeLevel challengeLevel() override;
    void setupSessionData(SessionId id, SessionData &data, bool filter) override;
    UserModel *getUserModel() override;
    BreathPacer *breathPacer() override;
    void storeSetting(const QString &key, const QVariant &value) override;

    // MandalaControl
    void setChallenge(ChallengeLevel level) override;
    void sessionRequested(const SessionId &session, bool show) override;
    void sessionSelected(const SessionId &session) override;
    void reset() override;
    NativeWidget *liveDataReceiver() override;
    void hideWindow() override;

    NativeWidget *window = nullptr;

private:
    Document *m_document;
};
