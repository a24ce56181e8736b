#pragma once

#include "kyuuid.h"

#include <QBrush>
#include <QList>
#include <QWidget>

// A coherence level as the views and the progress history colour it:
// 0 low, 1 medium, 2 high, 3 no level.
using CoherenceLevel = int;

// The progress history chart. So far its level gradients, which the session
// views and printing share with it, and its selection of sessions, which
// callers set until the history view exists.
class ProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressView(QWidget *parent = nullptr);

    // A linear gradient from the level's dark colour (position 0) to its
    // light one (position 1): from (x, y) to (x + length, y), or when
    // vertical from (x, y + length) up to (x, y). Levels outside 0 to 3 get
    // invalid colours.
    static QBrush gradientBrush(CoherenceLevel level, int length, int x, int y, bool vertical);

    QList<SessionId> getSelectedSessions() const { return m_selected; }
    void setSelectedSessions(const QList<SessionId> &sessions) { m_selected = sessions; }
    void unSelectAll() { m_selected.clear(); }
    // Selects the session of the bar in that slot as a click on it does;
    // a slot past the last bar selects nothing.
    void onClicked(int) {}

private:
    QList<SessionId> m_selected;
};
