#pragma once

// What the beat review and report tests share: a view that records the lock
// states, edit mode, deletions and report hand-offs the review asks of its
// page, and a session
// holding a fixture record as a finished assessment hands it to the review.
#include "assessfixture.h"
#include "assessmentrecord.h"
#include "assessmenttable.h"
#include "onesession.h"
#include "reviewsession.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollArea>

namespace ReviewFixture {

class View : public AssessFixture::CountingView
{
public:
    void setLockState(int state) override
    {
        AssessFixture::CountingView::setLockState(state);
        locks.append(state);
    }
    void setEditing(bool on) override { editingStates.append(on); }
    void slot_Delete() override
    {
        ++deletes;
        if (session && database && session->record)
            KyAssess::AssessmentTable::deleteRec(session->record->sessionId, *database);
        delete session;
        session = nullptr;
    }
    void reportSession(KyAssess::OneSession *handed) override
    {
        ++reports;
        KyAssess::AssessmentView::reportSession(handed);
    }
    QScrollArea *scrollArea() override { return area; }
    QString activeCardTitle() const override { return QStringLiteral("HRV Assessment"); }
    QString currentUserName() const override { return userName; }

    QList<int> locks;
    QList<bool> editingStates;
    int deletes = 0;
    int reports = 0;
    KyAssess::OneSession *session = nullptr;
    QScrollArea *area = nullptr;
    QString userName = QStringLiteral("Ann Lee");
};

inline Merivo::ibi_t beat(double interval, int type = Merivo::ibi_t::kLive, int mark = -1)
{
    return Merivo::ibi_t(interval, type, mark < 0 ? Merivo::ibi_t::rangeArtifact(interval) : mark);
}

inline QVector<Merivo::ibi_t> steady(int count, double interval)
{
    return QVector<Merivo::ibi_t>(count, beat(interval));
}

// A finished session of the kind holding `beats` as its computed record.
template <typename Session>
Session *finished(KyAssess::AssessmentView *view, const QVector<Merivo::ibi_t> &beats, int minBpm,
                  int maxBpm, double lengthMs, const Merivo::Assessment &values = {})
{
    auto *session = new Session(view);
    session->resize(1100, 700);
    Merivo::Assessment assessment = values;
    if (assessment.type == Merivo::kAssessmentNotComputed)
        assessment.type = session->aType();
    delete session->record;
    session->record = new KyAssess::AssessmentRecord(
        session, assessment, QDateTime(QDate(2026, 3, 14), QTime(9, 30)),
        SessionId(QStringLiteral("aaaaaaaa-2222-4333-8444-555555555551")), beats, 3, 40, 1);
    session->minBpm = minBpm;
    session->maxBpm = maxBpm;
    session->lengthMs = lengthMs;
    session->state = KyAssess::OneSession::Reviewing;
    session->resultComputed = true;
    if (auto *fixture = dynamic_cast<View *>(view))
        fixture->session = session;
    return session;
}

inline KyAssess::ReviewSession *openReview(KyAssess::OneSession *session)
{
    session->review = new KyAssess::ReviewSession(session, session->view);
    session->review->show();
    return session->review;
}

// The text of a PDF, as poppler reads it.
inline QString pdfText(const QString &path, bool layout = false)
{
    QProcess tool;
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    args << path << QStringLiteral("-");
    tool.start(QStringLiteral("pdftotext"), args);
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Paints the widget over the width of one PDF page.
inline void renderToPdf(QWidget *widget, const QString &path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    const double scale = double(writer.width()) / widget->width();
    painter.scale(scale, scale);
    widget->render(&painter);
}

inline QString screenshotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

} // namespace ReviewFixture
