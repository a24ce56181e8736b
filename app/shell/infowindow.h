#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <QWidget>

class PreferencesModel;

// The internal info window: a top-level text field that shows every log line
// that passes the handler's filters, newest at the top. It exists only while
// bit 0x04 of the log type is set; closing it clears the bit and stores the
// mask. GUI thread only.
class InfoWindow : public QObject
{
    Q_OBJECT
public:
    // `settings` stores the mask when the window goes; it may be null.
    explicit InfoWindow(PreferencesModel *settings, QObject *parent = nullptr);
    ~InfoWindow() override;

    // Creates the window when none exists and puts the line at its top.
    void logStringToWindow(const QString &line);
    // Shows the existing window, or creates it with "Starting Debug Log".
    void showOrStart();
    // Deletes the window, if any; its destruction clears the bit as a close does.
    void remove();

    QWidget *window() const { return m_window; }
    QTextEdit *text() const { return m_text; }

private:
    void create();
    void onWindowDestroyed();

    PreferencesModel *m_settings;
    QPointer<QWidget> m_window;
    QPointer<QTextEdit> m_text;
    bool m_closingDown = false;
    bool m_creating = false;
};

// The two logging commands of the developer menu: the log type popup and the
// log level choice. Both store what they set in the settings.
namespace LogControls {

// The popup of the three log types at (50, 50) of `widget`; returns the
// entry's bit when one was chosen, else 0.
unsigned runLogTypeMenu(QWidget *widget, PreferencesModel *settings, InfoWindow *infoWindow);
// The modal level choice; returns the chosen level, or -1 when cancelled.
int runLogLevelDialog(QWidget *parent, PreferencesModel *settings);

} // namespace LogControls
