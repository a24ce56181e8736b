#include "debugwin.h"

#include "primarytable.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace {

constexpr int kWidth = 200;
constexpr int kPanelHeight = 150;

} // namespace

DebugWin::DebugWin(QWidget *parent)
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("DebugWin"));
    const QRect frame = parent ? parent->frameGeometry() : QRect();
    const int height = parent ? parent->geometry().height() : 0;
    setGeometry(frame.x() - kWidth, frame.y(), kWidth, height);

    m_panel = new QWidget(this);
    m_panel->setGeometry(0, 0, kWidth, kPanelHeight);
    auto *grid = new QGridLayout(m_panel);
    const char *names[RowCount] = {"HR", "IBI", "Score", "CP", "CS"};
    for (int row = 0; row < RowCount; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(names[row]), m_panel), row, 0);
        m_values[row] = new QLabel(m_panel);
        m_values[row]->setTextFormat(Qt::PlainText);
        grid->addWidget(m_values[row], row, 1);
    }

    m_log = new QTextEdit(this);
    m_log->setAcceptRichText(false);
    m_log->setReadOnly(true);
    // The log only grows for hours: no undo history behind it.
    m_log->setUndoRedoEnabled(false);
    m_log->setGeometry(0, kPanelHeight, kWidth, std::max(0, height - kPanelHeight));
    show();
}

QString DebugWin::number(double value)
{
    return QStringLiteral("%1").arg(value, 2, 'g', 2, QLatin1Char('0'));
}

void DebugWin::appendLine(const QString &line)
{
    // Appending keeps each line's cost constant however long the session
    // runs; the text is the same as setting the whole text anew.
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QLatin1Char('\n') + line);
}

void DebugWin::onRealIbi(int interval, int artifact, int)
{
    const int hr = interval > 0 ? qRound(60000.0 / interval) : 0;
    QString line = QString::number(interval) + QLatin1Char('/') + QString::number(hr);
    if (artifact != 0)
        line += QStringLiteral(" (Art)");
    appendLine(line);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    m_values[RowHR]->setText(QString::number(hr));
    m_values[RowIBI]->setText(QString::number(interval));
}

void DebugWin::onScore(int level, int accumulated, float ep, float, int *, int)
{
    const double cs = PrimaryTable::Gamification::coherenceScore(ep, false);
    // The scroll position stays where it is: only beats follow the end.
    QScrollBar *bar = m_log->verticalScrollBar();
    const int position = bar->value();
    appendLine(QStringLiteral("S:Acc:Ep:CS:") + QString::number(level) + QLatin1Char('/') +
               QString::number(accumulated) + QLatin1Char('/') +
               QStringLiteral("%1/%2").arg(number(ep), number(cs)));
    bar->setValue(position);
    const char *levelText = level == 0 ? "Low" : level == 1 ? "Med" : "High";
    m_values[RowScore]->setText(QString::fromLatin1(levelText));
    m_values[RowCP]->setText(number(ep));
    m_values[RowCS]->setText(number(cs));
}
