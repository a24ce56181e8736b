#pragma once

#include <QDialog>

class Document;
class PreferencesModel;
class QTabWidget;
class QWidget;

// The preferences dialog of a document window, shown without being modal.
// So far it only has its four pages, empty; the settings on them come with
// the dialog's own work.
class Preferences : public QDialog
{
    Q_OBJECT
public:
    Preferences(Document *document, PreferencesModel *settings);
    ~Preferences() override;

    QTabWidget *tabWidget = nullptr;
    QWidget *general = nullptr;
    QWidget *print = nullptr;
    QWidget *sound = nullptr;
    QWidget *advanced = nullptr;

public slots:
    // Shows the Advanced page.
    void gotoAdvanced();

private:
    PreferencesModel *m_settings;
};
