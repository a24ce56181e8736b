#pragma once

#include "coherence/coherencetypes.h"
#include "highdpi.h"
#include "kyuuid.h"
#include "report.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPaintEvent;
class QResizeEvent;

namespace KyAssess {

class AssessmentGraySquare;
class AssessmentHistoryGraph;
class AssessmentView;
class OneSession;
struct AssessmentItem;

// One assessment kind's card on the assessment page: the gray square with
// its picture, texts and Select button and, once the user has results of the
// kind, a button per stored result (newest first). The card makes, owns and
// closes the kind's session and its report.
class OneAssessment : public QWidget
{
    Q_OBJECT
public:
    explicit OneAssessment(AssessmentView *view);
    ~OneAssessment() override;

    // The user's results of the kind, newest first (the page's table).
    virtual QList<AssessmentItem> *history() = 0;
    virtual QString picName() = 0;
    virtual QString smallPicName() = 0;
    virtual QString description() const = 0;
    virtual QString title();
    virtual Merivo::AssessmentType aType() = 0;
    virtual int recommendedWidth(int width) = 0;
    virtual int getY() = 0;
    // Opens a stored result in the beat review.
    virtual void doHistory(SessionId id);
    virtual OneSession *makeSession(AssessmentView *view) = 0;
    virtual Report *makeReport(OneAssessment *card) = 0;
    // The icon of the kind's history buttons.
    virtual QString historyIconName() const = 0;

    // Builds the card's content for the current history list.
    void setup();
    // 205 without results; the square, the bar and a button per result with.
    int heightWithHistory();
    QString titleAndSuffix();
    bool hasResults();

    AssessmentView *view;
    OneSession *session = nullptr;
    // A report may delete itself when it closes.
    QPointer<Report> report;
    AssessmentGraySquare *graySquare = nullptr;
    AssessmentHistoryGraph *historyGraph = nullptr;

public slots:
    void slot_Finish();
    void slot_Start();
    void slot_History();
    void slot_Report();
};

class OneMinuteDeep : public OneAssessment
{
    Q_OBJECT
public:
    explicit OneMinuteDeep(AssessmentView *view);

    QList<AssessmentItem> *history() override;
    QString picName() override;
    QString smallPicName() override;
    QString description() const override;
    QString title() override;
    Merivo::AssessmentType aType() override { return Merivo::kAssessmentDeepBreathing; }
    int recommendedWidth(int width) override { return width; }
    int getY() override;
    OneSession *makeSession(AssessmentView *view) override;
    Report *makeReport(OneAssessment *card) override;
    QString historyIconName() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class HrvAssessment : public OneAssessment
{
    Q_OBJECT
public:
    explicit HrvAssessment(AssessmentView *view);

    QList<AssessmentItem> *history() override;
    QString picName() override;
    QString smallPicName() override;
    QString description() const override;
    QString title() override;
    Merivo::AssessmentType aType() override { return Merivo::kAssessmentHrv; }
    int recommendedWidth(int width) override { return width; }
    int getY() override;
    OneSession *makeSession(AssessmentView *view) override;
    Report *makeReport(OneAssessment *card) override;
    QString historyIconName() const override;
};

// The gray square of a card: picture, title, description and Select.
class AssessmentGraySquare : public QWidget
{
public:
    explicit AssessmentGraySquare(OneAssessment *card);

    // Wraps the title and the description inside the first `visibleWidth`
    // pixels of the square, never wider than their own rectangles.
    void fitTexts(int visibleWidth);

    // Layout constants by whether the kind has results.
    struct
    {
        QSize Size(bool results) const
        {
            return KyHiDPI(results ? QSize(310, 310) : QSize(980, 205));
        }
        QPoint TitlePoint(bool results) const
        {
            return KyHiDPI(results ? QPoint(40, 80) : QPoint(200, 30));
        }
        QSize DescriptionSize(bool results) const
        {
            return KyHiDPI(results ? QSize(265, 100) : QSize(719, 55));
        }
    } layout;

    QPushButton *selectButton = nullptr;

private:
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    int m_titleWidth = 0;
    int m_descriptionWidth = 0;
};

// One stored result on a card: its long date beside the kind's icon.
class AHistoryButton : public QPushButton
{
public:
    AHistoryButton(QWidget *parent, QString text, KyPixmap icon);

    QString text;
    KyPixmap icon;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace KyAssess
