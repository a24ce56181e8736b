/*
 * Builds a small window-modal dialog that shows the device's user and ID and asks whether to wipe
 * it. Its sizes come from the transfer window, which must not be null. The answer travels back
 * only as the dialog's result code, set in onOK().
 */
#include "kyrona2advanced.h"

#include "highdpi.h"
#include "kyrona2transfer.h"
#include "widgetstyle.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>

Kyrona2Advanced::Kyrona2Advanced(Kyrona2Transfer *transfer,
                                 const Kyrona2TransferController &controller, bool wipe)
    : QDialog(transfer, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_transfer(transfer)
    , m_controller(controller)
{
    const Kyrona2Transfer::K &k = transfer->layoutValues();
    setWindowModality(Qt::WindowModal);
    // Must come before the children are placed, since their geometry uses width() and height().
    setFixedSize(k.width - k.margin, k.height);
    m_groupBox = new QGroupBox(this);
    m_groupBox->setGeometry(k.margin, k.labelY, width() - 2 * k.margin, k.advancedGroupHeight);
    m_userLabel =
        new QLabel(tr("Current Kyrona2 Device User: ") + controller.assignedUser(), m_groupBox);
    // Without this, QLabel could take a user name containing tags for rich text.
    m_userLabel->setTextFormat(Qt::PlainText);
    m_userLabel->setGeometry(KyHiDPI(QRect(18, 14, 500, 32)));
    WidgetStyle(m_userLabel, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    m_idLabel = new QLabel(tr("Kyrona2 ID: ") + controller.deviceId(), m_groupBox);
    m_idLabel->setTextFormat(Qt::PlainText);
    m_idLabel->setGeometry(KyHiDPI(QRect(18, 38, 400, 32)));
    WidgetStyle(m_idLabel, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    m_wipe = new QCheckBox(tr("Wipe Device"), m_groupBox);
    // Takes its size from the ID label, which therefore has to be laid out first.
    m_wipe->setGeometry(QRect(QPoint(KyHiDPI(QPoint(18, 75))), m_idLabel->size()));
    // The explicit size makes WidgetStyle ignore Plain and use ArialMT.
    WidgetStyle(m_wipe, WidgetStyle::Plain, 12, QColor(0x33, 0x33, 0x33), nullptr, 0);
    m_wipe->setChecked(wipe);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setGeometry(0, height() - k.buttonHeight, width() - highDPIengine->scale(10),
                         k.buttonHeight);
    connect(buttons, &QDialogButtonBox::accepted, this, &Kyrona2Advanced::onOK);
    setWindowTitle(tr("Transfer Kyrona2 Sessions (Advanced)"));
}

void Kyrona2Advanced::onOK()
{
    // The code 0 equals QDialog::Rejected, so closing with Escape reports no wipe even when the
    // box is ticked.
    done(m_wipe->isChecked() ? 1 : 0);
}
