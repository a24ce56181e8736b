/*
 * Lets the user choose the report strips and shows how many pages they make. The dialog works
 * directly on the options of the print job: a click writes its box into them and asks the job for
 * a new page count. Confirming copies the boxes once more, stores them in the settings when there
 * is a store, and accepts. Cancelling only rejects, so the settings stay as they were.
 */
#include "printdialog.h"

#include "highdpi.h"
#include "platformglue.h"
#include "preferencesmodel.h"
#include "printdocument.h"
#include "usersettings.h"
#include "widgetstyle.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

PrintDialog::PrintDialog(PrintDocument *job, QWidget *parent, PrintOptions *options)
    : QDialog(parent)
    , m_job(job)
    , m_options(options)
{
    form.setupUi(this);
    KyHiDPI::resize(this);

    WidgetStyle(form.tagsCheckBox, WidgetStyle::Plain, 10, QColor(), nullptr, 0);
    for (QWidget *control :
         {static_cast<QWidget *>(form.acsCheckBox),
          static_cast<QWidget *>(form.coherenceRatioCheckBox),
          static_cast<QWidget *>(form.hrvCheckBox), static_cast<QWidget *>(form.pageCountLabel),
          static_cast<QWidget *>(form.pageCountTitleLabel),
          static_cast<QWidget *>(form.spectrumAverageCheckBox),
          static_cast<QWidget *>(form.printButtons)})
        WidgetStyle(control, WidgetStyle::Plain, 12, QColor(), nullptr, 0);
    WidgetStyle(form.printButtons, WidgetStyle::Plain, 13, QColor(), nullptr, 0);

    // clicked is emitted for user actions only, so the setChecked calls further down do not run
    // onCheckBox and cannot write half-set boxes back into the options.
    connect(form.acsCheckBox, &QCheckBox::clicked, this, &PrintDialog::onCheckBox);
    connect(form.coherenceRatioCheckBox, &QCheckBox::clicked, this, &PrintDialog::onCheckBox);
    connect(form.hrvCheckBox, &QGroupBox::clicked, this, &PrintDialog::onCheckBox);
    connect(form.spectrumAverageCheckBox, &QCheckBox::clicked, this, &PrintDialog::onCheckBox);
    connect(form.tagsCheckBox, &QCheckBox::clicked, this, &PrintDialog::onCheckBox);

    // Only direct children of the dialog and of the two containers are rescaled; widgets nested
    // deeper, inside compound controls, are left alone.
    for (QWidget *control : findChildren<QWidget *>()) {
        if (control->parentWidget() == this || control->parentWidget() == form.newFormat ||
            control->parentWidget() == form.hrvCheckBox) {
            // The qt_ prefix marks helper widgets that Qt creates itself.
            if (control->objectName().startsWith(QLatin1String("qt_")))
                continue;
            KyHiDPI::rescaleGeometry(control, HighDPIEngine::GeometryOnly);
        }
    }

    connect(form.printButtons, &QDialogButtonBox::clicked, this, &PrintDialog::onButtonBox);
    // The count comes from the job and not from the boxes, so it can be shown before they are
    // filled in below.
    showPageCount();

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);
    // Return confirms from anywhere in the window, by the same slot as the OK button.
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    enter->setContext(Qt::WindowShortcut);
    connect(enter, &QShortcut::activated, this, &PrintDialog::finished);

    form.hrvCheckBox->setChecked(m_options->printHRV);
    form.spectrumAverageCheckBox->setChecked(m_options->printSpectrum);
    form.acsCheckBox->setChecked(m_options->printACS);
    form.coherenceRatioCheckBox->setChecked(m_options->printRatios);
    form.tagsCheckBox->setChecked(m_options->printTags);

    if (printernames().isEmpty()) {
        printerWarning =
            new QLabel(QCoreApplication::translate(
                           "Printing", "Warning, printing requires a configured printer."),
                       this);
        printerWarning->setObjectName(QStringLiteral("printerWarning"));
        // In the size of the dialog's other labels, so it fits the 21 px.
        WidgetStyle(printerWarning, WidgetStyle::Plain, 12, QColor(), nullptr, 0);
        printerWarning->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        // The label is in no layout, so it takes its size from its text here, after the style that
        // sets the font. In a dialog 300 high it then sits at y 279.
        printerWarning->adjustSize();
        printerWarning->move(10, height() - 21);
        printerWarning->show();
    }
}

PrintDialog::~PrintDialog() = default;

void PrintDialog::showPageCount()
{
    // Without a job the label shows 0.
    form.pageCountLabel->setText(QString::number(m_job ? m_job->pageCount() : 0));
}

void PrintDialog::onCheckBox()
{
    // sender() is null when the slot is called directly; then no branch matches and only the count
    // is refreshed.
    QObject *box = sender();
    if (box == form.hrvCheckBox)
        m_options->printHRV = form.hrvCheckBox->isChecked();
    else if (box == form.spectrumAverageCheckBox)
        m_options->printSpectrum = form.spectrumAverageCheckBox->isChecked();
    else if (box == form.acsCheckBox)
        m_options->printACS = form.acsCheckBox->isChecked();
    else if (box == form.coherenceRatioCheckBox)
        m_options->printRatios = form.coherenceRatioCheckBox->isChecked();
    else if (box == form.tagsCheckBox)
        m_options->printTags = form.tagsCheckBox->isChecked();
    // Must follow the option change, since the job counts with the changed options.
    showPageCount();
}

void PrintDialog::onButtonBox(QAbstractButton *button)
{
    // Each button without the reject role confirms the dialog.
    if (form.printButtons->buttonRole(button) == QDialogButtonBox::RejectRole)
        reject();
    else
        finished();
}

void PrintDialog::finished()
{
    // Reads all the boxes again, so the options match the form even where a box was changed
    // without a click.
    m_options->printHRV = form.hrvCheckBox->isChecked();
    m_options->printSpectrum = form.spectrumAverageCheckBox->isChecked();
    m_options->printACS = form.acsCheckBox->isChecked();
    m_options->printRatios = form.coherenceRatioCheckBox->isChecked();
    m_options->printTags = form.tagsCheckBox->isChecked();
    // Without a store the choice still holds for this job but is not remembered. The five keys are
    // written together, and the print job relies on that when it tests printHRV alone.
    if (PreferencesModel *store = UserSettings::store()) {
        store->set(QStringLiteral("printHRV"), m_options->printHRV);
        store->set(QStringLiteral("printSpectrum"), m_options->printSpectrum);
        store->set(QStringLiteral("printACS"), m_options->printACS);
        store->set(QStringLiteral("printRatios"), m_options->printRatios);
        store->set(QStringLiteral("printTags"), m_options->printTags);
    }
    // Ends exec() with Accepted, on which the print job goes on.
    accept();
}
