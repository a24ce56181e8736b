#include "inspector.h"

#include <QTabWidget>

Inspector::Inspector(UserModel *users, InspectorModel *summaries, QTabWidget *tabs)
    : QObject(tabs)
    , m_users(users)
    , m_summaries(summaries)
    , m_createJournal(new QPushButton(tr("Create Journal"), tabs))
    , m_journalLabel(new InspectorJournalLabel(tabs))
{
    setObjectName(QStringLiteral("Inspector"));
}

Inspector::~Inspector()
{
    // Without a tab widget nothing else frees the two controls.
    if (!m_createJournal->parent())
        delete m_createJournal;
    if (!m_journalLabel->parent())
        delete m_journalLabel;
}
