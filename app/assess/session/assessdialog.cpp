/*
 * Builds a form for date of birth and gender, fills it from the user's record where it can, and
 * hands accepted answers to the page. Changes in the boxes and radio buttons lead to validate(),
 * which reads the widgets again into year, month and day and switches Ok. slotAccept() packs those
 * three fields without reading the boxes, so they must be current by then. Both ways out go
 * through done(), with 0 or -1.
 */
#include "assessdialog.h"

#include "assessmentview.h"
#include "highdpi.h"
#include "kyassessment.h"
#include "oneassessment.h"
#include "userclass.h"
#include "widgetstyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace KyAssess {

namespace {

const QColor kTextColour(QStringLiteral("#797979"));

QLabel *styledLabel(QWidget *parent, const QString &text, int size)
{
    auto *label = new QLabel(text, parent);
    // Style first, then size: the callers place neighbours by the label's final width.
    WidgetStyle(label, WidgetStyle::Body13, size, kTextColour, nullptr, 0);
    label->adjustSize();
    return label;
}

void styleBox(QWidget *box)
{
    WidgetStyle(box, WidgetStyle::Body13, 13, QColor(), nullptr, 0);
    box->adjustSize();
}

} // namespace

AssessDialog::AssessDialog(AssessmentView *assessmentView)
    : QDialog(nullptr)
    , view(assessmentView)
{
    setObjectName(QStringLiteral("AssessDialog"));
    setWindowTitle(QStringLiteral("Assessments"));
    // CustomizeWindowHint with just the title hint asks for a title bar without a close button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    resize(KyHiDPI(QSize(640, 400)));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto *picture = new QLabel(this);
    picture->setPixmap(
        KyPixmap(QStringLiteral(":/kyronaQt/resources/Assessment/Assessment_80_68")));
    picture->adjustSize();
    picture->move(KyHiDPI(QPoint(55, 30)));

    QString titles;
    if (view && view->oneMinuteDeepCard && view->hrvCard)
        titles = view->oneMinuteDeepCard->title() + tr(" and ") + view->hrvCard->title() + " ";
    QLabel *title = styledLabel(this, titles + tr("Assessment"), 14);
    title->move(picture->x() + picture->width() + int(KyHiDPI(10)), picture->y());

    yearBox = new QComboBox(this);
    const int thisYear = QDate::currentDate().year();
    // Offers more years than validate() accepts: in 2025 the list runs from 1925 to 2020, but 2016
    // to 2020 leave Ok disabled.
    for (int y = thisYear - 100; y <= thisYear - 5; ++y)
        yearBox->addItem(QString::number(y));
    // The prompt word goes last in each box, so a month's or day's number stays its index plus 1.
    // Left selected, the prompts read as year 0, month 13 and day 32, which QDate rejects.
    yearBox->addItem(tr("Year"));
    monthBox = new QComboBox(this);
    for (int m = 1; m <= 12; ++m)
        monthBox->addItem(QLocale().monthName(m, QLocale::LongFormat));
    monthBox->addItem(tr("Month"));
    dayBox = new QComboBox(this);
    for (int d = 1; d <= 31; ++d)
        dayBox->addItem(QString::number(d));
    dayBox->addItem(tr("Day"));
    // Sized before they are moved, because each box starts at the right edge of the one before.
    for (QComboBox *box : {yearBox, monthBox, dayBox})
        styleBox(box);
    yearBox->move(KyHiDPI(QPoint(160, 140)));
    monthBox->move(yearBox->geometry().right() + int(KyHiDPI(5)), KyHiDPI(140));
    dayBox->move(monthBox->geometry().right() + int(KyHiDPI(5)), KyHiDPI(140));

    styledLabel(this, tr("Date of birth*:"), 14)->move(KyHiDPI(QPoint(55, 145)));
    styledLabel(this, tr("* Required"), 10)
        ->move(KyHiDPI(160), height() - int(KyHiDPI(60)) - int(KyHiDPI(40)));

    femaleButton = new QRadioButton(tr("Female"), this);
    maleButton = new QRadioButton(tr("Male"), this);
    auto *group = new QButtonGroup(this);
    for (QRadioButton *button : {femaleButton, maleButton}) {
        group->addButton(button);
        styleBox(button);
        KyHiDPI::resize(button);
    }
    femaleButton->move(KyHiDPI(QPoint(160, 210)));
    maleButton->move(KyHiDPI(160), int(KyHiDPI(210)) + maleButton->height());

    QLabel *gender = styledLabel(this, tr("Gender*:"), 14);
    // Right-aligned: the label ends 5 scaled pixels before the column of radio buttons.
    gender->move(int(KyHiDPI(160)) - int(KyHiDPI(5)) - gender->width(), KyHiDPI(215));

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, height() - int(KyHiDPI(60)), width(), KyHiDPI(3));

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    styleBox(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &AssessDialog::slotAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AssessDialog::slotReject);
    const int bandTop = height() - int(KyHiDPI(60));
    buttons->move(width() - int(KyHiDPI(10)) - buttons->width(),
                  bandTop + (int(KyHiDPI(60)) - buttons->height()) / 2);

    // Selecting the prompt already fires the signal connected just before, so validate() runs
    // inside this loop. The radio buttons and the button box must exist by now.
    for (QComboBox *box : {yearBox, monthBox, dayBox}) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                QOverload<int>::of(&AssessDialog::slotValidate));
        box->setCurrentIndex(box->count() - 1);
    }
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);

    if (const UserClass *user = view ? view->user() : nullptr) {
        const int stored = user->identity().dateOfBirth;
        // The date is stored as the number yyyymmdd: 19840307 gives 19840307 / 10000 = 1984,
        // 198403 % 100 = 3 and 19840307 % 100 = 7. A stored 0 means not given and becomes
        // 1900-01-01, which the test on the year then skips.
        const QDate birth = stored == 0 ? QDate(1900, 1, 1)
                                        : QDate(stored / 10000, (stored / 100) % 100, stored % 100);
        if (birth.isValid() && birth.year() != 1900) {
            // A birth year outside the list leaves the year prompt selected, while month and day
            // are still filled in.
            const int index = yearBox->findText(QString::number(birth.year()));
            if (index >= 0)
                yearBox->setCurrentIndex(index);
            monthBox->setCurrentIndex(birth.month() - 1);
            dayBox->setCurrentIndex(birth.day() - 1);
        }
        if (user->identity().sex == UserClass::Male)
            maleButton->setChecked(true);
        else if (user->identity().sex == UserClass::Female)
            femaleButton->setChecked(true);
    }
    // Connected after the prefill, so the one validate() call below covers the gender set above.
    for (QRadioButton *button : {femaleButton, maleButton})
        connect(button, &QRadioButton::toggled, this,
                QOverload<bool>::of(&AssessDialog::slotValidate));
    validate();
}

AssessDialog::~AssessDialog() = default;

void AssessDialog::validate()
{
    year = yearBox->currentText().toInt();
    month = monthBox->currentIndex() + 1;
    day = dayBox->currentIndex() + 1;
    const bool gender = femaleButton->isChecked() || maleButton->isChecked();
    // Counts calendar years, not birthdays: someone born in December 2015 passes from 1 January
    // 2025. isValid() also turns down days a month lacks, such as 31 April.
    const bool ok =
        gender && QDate(year, month, day).isValid() && QDate::currentDate().year() - year >= 10;
    buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

void AssessDialog::slotAccept()
{
    const QDate date(year, month, day);
    // The reverse of the constructor's split: 1984, 3 and 7 give 19840000 + 300 + 7 = 19840307,
    // and 1900-01-01 goes back to 0.
    const int dateOfBirth = date == QDate(1900, 1, 1) ? 0 : year * 10000 + month * 100 + day;
    const UserClass::Gender gender = femaleButton->isChecked() ? UserClass::Female
                                     : maleButton->isChecked() ? UserClass::Male
                                                               : UserClass::GenderNotGiven;
    if (view && view->page)
        view->page->changeDemographic(dateOfBirth, gender);
    // 0 is also the value of QDialog::Rejected, so a caller must test for -1 and not compare with
    // Accepted.
    done(0);
}

void AssessDialog::slotReject()
{
    done(-1);
}

void AssessDialog::slotValidate(int)
{
    validate();
}

void AssessDialog::slotValidate(bool)
{
    validate();
}

// QDialog calls this on Escape; its own version would end with 0, the result Ok gives here.
void AssessDialog::reject()
{
    slotReject();
}

} // namespace KyAssess
