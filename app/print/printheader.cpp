// The text blocks of a printed page: the clinic header, the client and
// results block of the session, and the footer.

#include "formatting.h"
#include "inspectormodel.h"
#include "preferencesmodel.h"
#include "primarytable.h"
#include "printdocument.h"
#include "printhost.h"
#include "sessiondata.h"
#include "usermodel.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

namespace {

// A null store gives an empty string, and the callers take an empty string as a part of the page
// to leave out.
QString setting(PreferencesModel *store, const char *key)
{
    return store ? store->get(QLatin1String(key)).toString() : QString();
}

} // namespace

// Each part is padded with zeros to at least two digits, so 5 minutes and 7 seconds read "05:07".
// The width is a minimum: 120 minutes keep their three digits.
QString PrintDocument::minutesAndSeconds(double seconds)
{
    return QStringLiteral("%1:%2")
        .arg(intMinutes(seconds), 2, 10, QLatin1Char('0'))
        .arg(modSeconds(seconds), 2, 10, QLatin1Char('0'));
}

// The text ends at leftMargin + contentWidth. Its width comes from currentWidth(), so the caller
// sets the font first and doesn't change it between measuring and drawing. y is the baseline of
// the text, not its top.
void PrintDocument::rightAligned(const QString &text)
{
    painter->drawText(QPointF(int(leftMargin + contentWidth - currentWidth(text)), int(y)), text);
}

// Two columns start at the same height: company and address on the left, name and labelled values
// on the right. y then ends on the grey rule below the longer column, and doPatient() carries on
// from there.
void PrintDocument::doClinic(const SessionData &)
{
    y = topMargin;
    const auto draw = [this](const QString &text) {
        painter->drawText(QPointF(int(leftMargin), int(y)), text);
    };

    setFontAndColor(kClinic);
    const QString company = setting(preferences, "printCompany");
    if (!company.isEmpty()) {
        draw(company);
        y += currentHeight();
    }
    setFontAndColor(kAddress);
    // The second address line is read only when the first is filled, and both go on one row,
    // joined by a comma.
    QString line = setting(preferences, "printAddr1").toUpper();
    if (!line.isEmpty()) {
        const QString second = setting(preferences, "printAddr2").toUpper();
        if (!second.isEmpty())
            line += QStringLiteral(", ") + second;
        draw(line);
        y += currentHeight();
    }
    // The city decides whether this row exists. State, zip and country are then added as far as
    // they are filled, which gives "CITY, STATE  ZIP  COUNTRY", or "CITY  ZIP" when state and
    // country are empty.
    line = setting(preferences, "printCity").toUpper();
    if (!line.isEmpty()) {
        const QString state = setting(preferences, "printState").toUpper();
        const QString zip = setting(preferences, "printZip").toUpper();
        const QString country = setting(preferences, "printCountry").toUpper();
        if (!state.isEmpty())
            line += QStringLiteral(", ") + state;
        if (!zip.isEmpty())
            line += QStringLiteral("  ") + zip;
        if (!country.isEmpty())
            line += QStringLiteral("  ") + country;
        // y stays on the baseline of this row, since the gap down to the rule is added further
        // below.
        draw(line);
    }

    // Keeps the end of the left column, because y goes back to the top for the right one.
    const double leftBottom = y;
    y = topMargin;
    const QString name = setting(preferences, "printName");
    if (!name.isEmpty()) {
        setFontAndColor(kClinic);
        rightAligned(name);
        y += currentHeight();
    }
    setFontAndColor(kAddress);
    static const char *const labels[] = {"printLabel1", "printLabel2", "printLabel3"};
    static const char *const values[] = {"printValue1", "printValue2", "printValue3"};
    for (int i = 0; i < 3; ++i) {
        // The value decides whether a row is printed. An empty one is skipped without moving y, so
        // the later rows close up, and a label without a value doesn't appear.
        const QString value = setting(preferences, values[i]).toUpper();
        if (value.isEmpty())
            continue;
        const QString label = setting(preferences, labels[i]).toUpper();
        rightAligned(label.isEmpty() ? value : label + QStringLiteral(": ") + value);
        if (i < 2)
            y += currentHeight();
    }

    // The rule has to clear both columns, so it is placed from the lower end of the two.
    y = std::max(leftBottom, y);
    y += QFontMetricsF(QFont(QStringLiteral("ArialMT"), 17), &printer).height() / 2;
    painter->setPen(QPen(QColor(152, 152, 152), 1));
    painter->drawLine(QLineF(leftMargin, y, contentWidth - leftMargin, y));
}

// Expects y where doClinic() left it and prints a title and two rows. Each row has three columns:
// at leftMargin, at six times leftMargin, and against the right edge.
void PrintDocument::doPatient(const SessionData &)
{
    // These zeros are what gets printed when there is no host or no inspector to fill them.
    int low = 0;
    int medium = 0;
    int high = 0;
    double meanRate = 0;
    InspectorModel::duration length(0);
    float coherence = 0;
    int achievement = 0;
    if (InspectorModel *inspector = m_host ? m_host->printInspector() : nullptr)
        inspector->getStatusValues(currentSession, low, medium, high, meanRate, length, coherence,
                                   achievement);

    setFontAndColor(kSessionResults);
    y += QFontMetricsF(QFont(QStringLiteral("ArialMT"), 18), &printer).height();
    painter->drawText(QPointF(int(leftMargin), int(y)), tr("Session Results"));
    y += currentHeight();

    setFontAndColor(kClientAndCommentText);
    UserModel *users = m_host ? m_host->printUsers() : nullptr;
    // An unknown client leaves the first column blank. The other columns have fixed positions and
    // don't move.
    const QString client = users && !userId.isNull() ? users->getName(userId) : QString();
    if (!client.isEmpty())
        painter->drawText(QPointF(int(leftMargin), int(y)), client);
    painter->drawText(QPointF(int(6 * leftMargin), int(y)),
                      tr("Achieve: ") + QString::number(achievement) + tr(" Coherence: ") +
                          QString::number(double(coherence), 'f', 1));
    const double seconds = length.count();
    rightAligned(tr("Duration: ") + minutesAndSeconds(seconds));
    y += currentHeight();

    PrimaryTable *table = m_host ? m_host->printSessionTable() : nullptr;
    // Without a table both variants are invalid and convert to 0, so the row is still drawn, with
    // the epoch as its date and level 0.
    const QVariant start =
        table ? table->getSessionItem(QStringLiteral("IBIStartTime"), currentSession) : QVariant();
    const QVariant level =
        table ? table->getSessionItem(QStringLiteral("ChallengeLevel"), currentSession)
              : QVariant();
    painter->drawText(QPointF(int(leftMargin), int(y)),
                      QDateTime::fromSecsSinceEpoch(qint64(start.toULongLong()))
                          .toLocalTime()
                          .toString(QStringLiteral("dd MMM yyyy - hh:mm ap")));
    painter->drawText(QPointF(int(6 * leftMargin), int(y)),
                      tr("Challenge Level:") + QString::number(level.toUInt()));
    // The cast cuts the fraction off: a mean rate of 71.9 prints as 71.
    rightAligned(tr("Avg HR: ") + QString::number(int(meanRate)));
}

void PrintDocument::doSessionText(const SessionData &) {}

// Everything is placed from the bottom of the page, and y is neither read nor changed, so the
// footer doesn't depend on how far the page is filled.
void PrintDocument::doFooter(int number)
{
    const QImage logo(QStringLiteral(":/kyronaQt/resources/KyronaPro.png"));
    const int w = int(0.2 * contentWidth);
    // Keeps the proportions of the logo: with w = 200, an image of 400 by 100 gets the height 50.
    // The test avoids a division by zero when the image could not be loaded.
    const double h = logo.width() > 0 ? logo.height() * double(w) / logo.width() : 0;
    const double x = pageWidth - leftMargin - w;
    const double top = int(pageHeight - topMargin - h);
    if (!logo.isNull())
        painter->drawImage(QRectF(x, top, w, h), logo);

    setFontAndColor(kPageNumber);
    painter->drawText(QRectF(int(leftMargin), int(top + 0.05 * h), int(contentWidth), int(1.5 * h)),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      tr("Heart rhythm training for calm and focus\nwww.merivo.com"));
    // Page number 0 stands for a page that shows no number.
    if (number != 0)
        painter->drawText(QRectF(int(leftMargin), top, int(contentWidth), int(h)), Qt::AlignCenter,
                          QStringLiteral("Page ") + QString::number(number));
}
