// The transfer dialog's detail table with its coherence bars, and the
// disclosure triangle that opens it.

#include "highdpi.h"
#include "kyrona2transfer.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>

// Paints one table cell: a bar centred on the background, with as many rows as the low colour list
// has entries. low and medium are percentages used as pixel counts, and high is what is left over.
// With 30 and 50 on a 100 pixel bar, pixels 0 to 29 are low, 30 is a gap, 31 to 80 are medium, 81
// is a gap and 82 to 99 are high.
QImage Kyrona2Transfer::coherenceBar(int w, int h, int low, int medium,
                                     const QColor &background) const
{
    QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
    image.fill(background);
    const int barWidth = m_k.barWidth;
    const int rows = m_lowColours.size();
    // 100 percent plus the two gaps need 102 pixels. In a narrower cell the shares shrink with it:
    // 30 percent in 50 pixels becomes 15.
    if (w < 102) {
        low = low * w / 100;
        medium = medium * w / 100;
    }
    const int top = (h - rows) / 2;
    const int left = (w - barWidth) / 2;
    for (int b = 0; b < rows; ++b) {
        const int y = top + b;
        // In a cell lower than the bar top is negative, and a row outside the image has no scan
        // line to write to.
        if (y < 0 || y >= h)
            continue;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < barWidth && x < w; ++x) {
            const int px = left + x;
            if (px < 0 || px >= w)
                continue;
            QColor colour;
            if (x < low)
                colour = m_lowColours.at(b);
            else if (x == low)
                colour = background;
            else if (x <= low + medium)
                colour = m_mediumColours.at(b);
            else if (x == low + medium + 1)
                colour = background;
            else
                colour = m_highColours.at(b);
            line[px] = colour.rgb();
        }
    }
    return image;
}

// Runs when the triangle is toggled, and again from toDatabase and cancelTransfer while the table
// is open. It refills all rows each time, so it can be called at different stages of the
// conversion.
void Kyrona2Transfer::showDetail(int state)
{
    if (state == 0 || m_sessionCount == 0) {
        if (m_table)
            m_table->hide();
        sizeTo(160);
        m_line->show();
        return;
    }
    if (!m_table) {
        m_table = new QTableWidget(m_sessionCount, 5, this);
        m_table->setObjectName(QStringLiteral("table"));
        m_table->setEnabled(false);
    }
    QTableWidgetItem templ;
    templ.setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    templ.setSizeHint(KyHiDPI(QSize(100, 18)));
    QFont font = templ.font();
    font.setFamily(m_fontFamily);
    font.setPixelSize(int(double(KyHiDPI(11))));
    templ.setFont(font);
    templ.setForeground(QColor(51, 51, 51));
    m_table->setHorizontalHeaderLabels(
        {tr("Date"), tr("Time"), tr("Duration"), tr("Coherence"), tr("Status")});
    const bool converting = m_processed < m_sessionCount;
    for (int i = 0; i < m_sessionCount; ++i) {
        const QColor background = i % 2 ? QColor(239, 246, 254) : QColor(Qt::white);
        templ.setBackground(background);
        const Kyrona2TransferController::Session *row = m_controller.getSessionInfo(i);
        // The table owns its items and deletes the one it replaces, so refilling does not pile up
        // old cells.
        auto cell = [&](int column, const QString &text) {
            auto *item = new QTableWidgetItem(templ);
            item->setText(text);
            m_table->setItem(i, column, item);
            return item;
        };
        // A record not converted, whatever the reason, has no date, time or
        // bar to show.
        if (!row || row->status == Kyrona2TransferController::Session::Skipped) {
            cell(0, tr("Session did not transfer"));
            for (int column = 1; column < 5; ++column)
                delete m_table->takeItem(i, column);
            continue;
        }
        cell(0, row->start.date().toString(Qt::TextDate));
        cell(1, row->start.time().toString(Qt::TextDate));
        // 754000 ms gives 12 minutes and 34 seconds; an hour shows as 60:00.
        const int minutes = row->duration / 60000;
        const int seconds = row->duration / 1000 - minutes * 60;
        cell(2, QString::asprintf("%02d:%02d", minutes, seconds));
        // The bar is an image of fixed size, so the cells need their final size before the
        // rectangle is measured.
        m_table->resizeColumnsToContents();
        m_table->resizeRowsToContents();
        QTableWidgetItem *bar = cell(3, QStringLiteral("   "));
        const QRect rect = m_table->visualItemRect(m_table->item(i, 1));
        bar->setBackground(
            QBrush(coherenceBar(rect.width(), rect.height(), row->low, row->medium, background)));
        // This text stays for a record that was converted but got no id from the database.
        QString status = tr("Not Transferred");
        if (row->status == Kyrona2TransferController::Session::Duplicate)
            status = tr("Duplicate");
        else if (row->status == Kyrona2TransferController::Session::Converted)
            status = tr("Added");
        cell(4, status);
        // Keeps the newest converted record in view while others remain.
        if (converting)
            m_table->scrollToItem(m_table->item(i, 1));
    }
    sizeTo(370);
    // The table opens in the place of the line.
    m_line->hide();
    m_table->setGeometry(m_k.margin, m_k.lineY, m_k.width - 2 * m_k.margin,
                         highDPIengine->scale(200));
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    m_table->show();
}

// Replaces the check box's own drawing, so the checked state shows through the choice of image
// alone.
void Kyrona2Transfer::DisclosureTriangle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const KyPixmap image(isChecked() ? QStringLiteral(":/kyronaQt/resources/disclosure-win-down")
                                     : QStringLiteral(":/kyronaQt/resources/disclosure-win-right"));
    image.draw(painter, QPointF(KyHiDPI(QPointF(0, 2))));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPoint(KyHiDPI(QPoint(17, 14))), text());
}
