/*
 * Shows log lines in a window made on demand and lets a developer change the log type and level.
 * The first line logged, or showOrStart(), builds the window. Its destruction leads to
 * onWindowDestroyed(), which takes the window's bit out of the mask and stores the mask, unless
 * the owner itself is going down. The popup changes the mask and then opens or removes the window
 * to match; the level dialog does not touch the window.
 */
#include "infowindow.h"

#include "highdpi.h"
#include "kylog.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "widgetstyle.h"

#include <QAction>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTextEdit>
#include <QWidget>

InfoWindow::InfoWindow(PreferencesModel *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{}

InfoWindow::~InfoWindow()
{
    // Going down with its owner is no close by the user: the bit stays stored.
    m_closingDown = true;
    // The window has no parent, so it must be deleted here. The signal still reaches
    // onWindowDestroyed(), which is why the flag is set first.
    delete m_window.data();
}

void InfoWindow::create()
{
    auto *window = new QWidget(nullptr);
    // Makes a close by the user destroy the window. A window that was merely hidden would send no
    // destroyed signal, and the bit would stay set.
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto *label = new QLabel(tr("Internal Info Window"), window);
    WidgetStyle(label, WidgetStyle::LabelType(1), 18, QColor(), nullptr, 0);
    auto *layout = new QGridLayout(window);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(6);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(0);
    auto *text = new QTextEdit(window);
    WidgetStyle(text, WidgetStyle::LabelType(0), 12, QColor(), nullptr, 0);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    text->setLineWrapMode(QTextEdit::NoWrap);
    text->setReadOnly(true);
    layout->addWidget(label, 0, 0);
    layout->addWidget(text, 1, 0);
    window->setGeometry(KyHiDPI(QRect(0, 30, 300, 500)));
    m_window = window;
    m_text = text;
    connect(window, &QObject::destroyed, this, &InfoWindow::onWindowDestroyed);
    window->show();
    text->show();
}

void InfoWindow::logStringToWindow(const QString &line)
{
    // A line logged while the window is being built has nowhere to go yet.
    if (m_creating)
        return;
    if (!m_window) {
        // create() sets m_window only near its end, so the test above cannot stop a nested call;
        // this flag does, and no second window is started.
        m_creating = true;
        create();
        m_creating = false;
    }
    // The whole text is set anew with the line in front, because appending would put the newest
    // line last.
    m_text->setPlainText(line + QLatin1Char('\n') + m_text->toPlainText());
}

void InfoWindow::showOrStart()
{
    if (m_window)
        m_window->show();
    else
        logStringToWindow(QStringLiteral("Starting Debug Log"));
}

void InfoWindow::remove()
{
    // Deleting runs onWindowDestroyed() before this returns, so the mask has changed by then. With
    // no window the pointer is null and nothing happens.
    delete m_window.data();
}

void InfoWindow::onWindowDestroyed()
{
    m_window = nullptr;
    m_text = nullptr;
    if (m_closingDown)
        return;
    // Takes out the window's bit alone and leaves the other log types on: a mask of 0x07 becomes
    // 0x03.
    const unsigned mask = getLoggingType() & ~unsigned(KyLog::kInfoWindow);
    if (m_settings)
        m_settings->set(PrefStrings::LOG_TYPE, mask);
    setLoggingType(mask);
}

namespace LogControls {

// The bit is returned whether the entry was switched on or off; 0 tells that the popup was left
// without a choice.
unsigned runLogTypeMenu(QWidget *widget, PreferencesModel *settings, InfoWindow *infoWindow)
{
    const unsigned mask = getLoggingType();
    QMenu menu;
    const struct
    {
        const char *text;
        unsigned bit;
    } entries[] = {{"Log Default Areas", KyLog::kDefaultAreas},
                   {"Nubeta Activity", KyLog::kCloudActivity},
                   {"Debug Window", KyLog::kInfoWindow}};
    for (const auto &entry : entries) {
        QAction *action = menu.addAction(QObject::tr(entry.text));
        action->setCheckable(true);
        action->setChecked(mask & entry.bit);
        // The action carries its bit, so the chosen entry needs no lookup in the table afterwards.
        action->setProperty("type", entry.bit);
        // The font the style gives a widget at 13 px; the style itself takes widgets only.
        QFont font = action->font();
        font.setPixelSize(int(double(KyHiDPI(13))));
        font.setFamily(WidgetStyle::kExplicitFamily);
        action->setFont(font);
    }
    const QPoint at = widget ? widget->mapToGlobal(KyHiDPI(QPoint(50, 50))) : QPoint();
    QAction *chosen = menu.exec(at);
    if (!chosen)
        return 0;
    // The popup has already toggled the entry when exec() returns, so this is the new state:
    // choosing a ticked entry gives false and clears its bit.
    const bool set = chosen->isChecked();
    Ky::debug() << (set ? "adding" : "removing") << chosen->text();
    const unsigned bit = chosen->property("type").toUInt();
    const unsigned newMask = set ? (mask | bit) : (mask & ~bit);
    if (settings)
        settings->set(PrefStrings::LOG_TYPE, newMask);
    setLoggingType(newMask);
    // This must follow the change of the mask. remove() leads to onWindowDestroyed(), which reads
    // the mask again and would otherwise store the old one less the window's bit.
    if (infoWindow) {
        if (newMask & KyLog::kInfoWindow)
            infoWindow->showOrStart();
        else
            infoWindow->remove();
    }
    return bit;
}

int runLogLevelDialog(QWidget *parent, PreferencesModel *settings)
{
    Ky::debug() << Q_FUNC_INFO;
    // The place in the list is the level: "Only Errors" is 0 and "Everything" is 3. A new entry in
    // between would change the meaning of stored levels.
    const QStringList items{QObject::tr("Only Errors"), QObject::tr("Warnings & Errors"),
                            QObject::tr("Info & Warnings & Errors"), QObject::tr("Everything")};
    const int current = int(getLoggingLevel());
    bool ok = false;
    // A current level outside 0 to 3 preselects the first entry, since the dialog needs a valid
    // index.
    const QString choice =
        QInputDialog::getItem(parent, QObject::tr("Nubeta"), QObject::tr("Choose Logging Level:"),
                              items, current >= 0 && current < 4 ? current : 0, false, &ok);
    if (!ok)
        return -1;
    const int level = items.indexOf(choice);
    if (level < 0)
        return -1;
    setLoggingLevel(level);
    if (settings) {
        settings->set(PrefStrings::LOG_LEVEL, level);
        Ky::debug() << "logLevel" << settings->get(PrefStrings::LOG_LEVEL).toInt();
    }
    return level;
}

} // namespace LogControls
