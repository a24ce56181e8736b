#pragma once

#include "kyuuid.h"
#include "proxy.h"
#include "ui_preferences.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <memory>

class ClickLabel;
class Document;
class ExportClass;
class KyMsgBox;
class KySound;
class PreferencesModel;
class QAbstractButton;
class QCheckBox;
class QPushButton;
class QToolButton;
class SoundCheck;
class UserClass;

namespace Ui {
class ProxyServer;
}

// The program's settings on four pages: General, Print, Sound and Advanced
// (live-data server, library, proxy, the current user's cloud log-in and
// the XML export). Everything but the sound previews, a Sound-page reset and
// a cloud log-in or log-out is written in one pass on OK.
class Preferences : public QDialog
{
    Q_OBJECT
public:
    // The window becomes the parent and may be null; the settings store
    // must not be.
    Preferences(Document *document, PreferencesModel *settings);
    ~Preferences() override;

    // How the application window opens the dialog for a window: shown (not
    // run), closed and deleted through the event loop once it finished; with
    // `advanced` it then turns to the Advanced page. The caller may keep the
    // pointer in a QPointer.
    static Preferences *openFor(Document *document, PreferencesModel *settings,
                                bool advanced = false);

    // Where the forgot-password link leads.
    static QUrl forgotPasswordUrl();

signals:
    void enableMultipleDatabasesChanged(bool enabled);
    void tcpLogPulseEnabled(bool enabled);
    void changeKy2UserNameTo(QString oldName, QString newName);

public slots:
    void gotoAdvanced();
    // Builds the proxy server dialog from the application's stored proxy
    // settings; its form object goes to *form and to the caller.
    QDialog *proxyDialog(Ui::ProxyServer **form);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onExportOptionChanged(int);
    void onTOPsplitterChanged(int);
    void onBLsplitterChanged(int);
    void onBRsplitterChanged(int);
    void onSendPulseChanged(int state);
    void onEnableMultipleDatabasesChanged(int state);
    void onAssessHideGraphLabels(int state);
    void onAssessHidePulse(int state);
    void onUpdateCheckChanged(int state);
    void onTonesButton();
    void onButtonBox(QAbstractButton *button);
    void finished();
    void onTestSound();
    void onVolume(int);
    void onEnableTCP(bool on);
    void onAlwaysOpenZidezuz(int state);
    void onForgotPassword(const QString &link);
    void onloginButton();
    void onProxyButton();
    void onLogOutButton();
    void exportToV2();
    void onLoginResult(bool ok, int kind, QString text, bool readOnly);
    void flipLogInOut();
    void onProxyAccepted();
    void onProxyRejected();
    void onProxyEvent();

private:
    void doFields();
    void doConnections();
    void initUI();
    void onReset();
    void resetGeneral();
    void resetPrint();
    void resetSound();
    void stylePass();

    // The sound rows, by KySound::Type.
    struct SoundRow
    {
        QPushButton *fileButton;
        QCheckBox *enable;
        QToolButton *preview;
    };
    SoundRow soundRow(int type) const;
    int soundTypeOfFileButton(QObject *sender) const;
    int soundTypeOfPreview(QObject *sender) const;
    void loadSoundControls();
    void storeSounds();
    // A chosen or previewed file that will not play says so, with why.
    void checkSound(const QString &path);
    void onSoundChecked(const QString &path, const QString &reason);
    // The application's sound player; null where the program has none.
    static KySound *sound();
    // The application's proxy record; null where the program has none.
    static Proxy *applicationProxy();
    // The user the dialog opened for, looked up by id at each use: the user
    // list replaces and frees its records while the dialog is open. Null
    // once that user is gone.
    UserClass *currentUser() const;

    Ui::Preferences form;
    Proxy proxy;
    PreferencesModel *settings;
    bool tcpEnabledAtShow = false;
    QString soundPaths[5];
    Document *document;
    UserId currentUserId;

    // In place of the form's link label.
    ClickLabel *forgotPassword = nullptr;
    QPushButton *logOutButton = nullptr;

    QLabel lockLabel;
    // Closes and frees itself; the pointer only follows it.
    QPointer<ExportClass> exportDialog;
    SoundCheck *soundCheck = nullptr;
    // The one message about a sound that will not play; closes and frees
    // itself.
    QPointer<KyMsgBox> soundMessage;
    bool serverAvailable = false;
    std::unique_ptr<Ui::ProxyServer> proxyForm;
};
