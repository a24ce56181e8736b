#pragma once

#include "livedataobserver.h"

#include <QWidget>

class QLabel;
class QTextEdit;

// The developer window: the live beats and scores of the running session as
// text, one line each, and the latest values in five labels. It stands just
// left of the document window that opened it but has no parent: that window
// deletes it when it goes, and closing it only hides it.
class DebugWin : public QWidget, public LiveDataObserver
{
    Q_OBJECT
public:
    // `parent` only fixes the position; the window is shown at once.
    explicit DebugWin(QWidget *parent);

    QTextEdit *logBox() const { return m_log; }
    QWidget *valuePanel() const { return m_panel; }
    // The value label of a row: 0 "HR", 1 "IBI", 2 "Score", 3 "CP", 4 "CS".
    QLabel *valueLabel(int row) const { return m_values[row]; }

    // How an EP value and its coherence score are written: two significant
    // digits, padded on the left with "0" to two characters.
    static QString number(double value);

public slots:
    void onRealIbi(int interval, int artifact, int timeMs) override;
    // The level is the signal's integer: -1 none yet, 0 low, 1 medium, 2 high.
    void onScore(int level, int accumulated, float ep, float heartRate, int *power,
                 int timeMs) override;

private:
    void appendLine(const QString &line);

    enum Row
    {
        RowHR = 0,
        RowIBI,
        RowScore,
        RowCP,
        RowCS,
        RowCount
    };

    QTextEdit *m_log = nullptr;
    QWidget *m_panel = nullptr;
    QLabel *m_values[RowCount] = {};
};
