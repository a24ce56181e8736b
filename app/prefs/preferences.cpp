#include "preferences.h"

#include "document.h"

#include <QTabWidget>
#include <QVBoxLayout>

Preferences::Preferences(Document *document, PreferencesModel *settings)
    : QDialog(document)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(tr("Preferences"));
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    const auto page = [this](const char *name, const QString &title) {
        auto *widget = new QWidget;
        widget->setObjectName(QString::fromLatin1(name));
        tabWidget->addTab(widget, title);
        return widget;
    };
    general = page("general", tr("General"));
    print = page("print", tr("Print"));
    sound = page("sound", tr("Sound"));
    advanced = page("advanced", tr("Advanced"));
    tabWidget->setCurrentIndex(0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabWidget);
}

Preferences::~Preferences() = default;

void Preferences::gotoAdvanced()
{
    tabWidget->setCurrentWidget(advanced);
}
