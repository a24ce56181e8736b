// A whole database file of any bytes, opened as the program opens one: the
// probe of its layout (and the conversion of an older one), every table the
// document reads, and each session's load with its JSON and XML export.

#include "fuzzsupport.h"

#include "assessmenttable.h"
#include "documentcontroller.h"
#include "exportonesession.h"
#include "journaltable.h"
#include "nubo.h"
#include "session.h"
#include "sessiondata.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <string>

namespace {

std::string g_path;

// Enough sessions of one file to reach every path; the rest repeat them.
constexpr int kMostSessions = 8;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv, true);
    g_path = KyFuzz::scratchFolder() + "/input.kydb";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QString::fromStdString(g_path);
    // What an earlier input left beside the file (its conversion's archive
    // and result, a journal) is not this input's.
    QDir folder(QString::fromStdString(KyFuzz::scratchFolder()));
    for (const QString &name : folder.entryList({QStringLiteral("input*")}, QDir::Files))
        folder.remove(name);
    if (!KyFuzz::writeFile(g_path, data, size))
        return 0;
    {
        DocumentController controller(path, nullptr);
        if (!controller.isOpen())
            return 0;
        QSqlDatabase &database = *controller.database();
        JournalTable journals(&database);
        journals.getAllUserJournalsLinkedToSessions();

        QSqlQuery users(database);
        QStringList userIds;
        if (users.exec(QStringLiteral("SELECT UserUuid FROM User LIMIT 4"))) {
            while (users.next())
                userIds << users.value(0).toString();
        }
        for (const QString &text : qAsConst(userIds)) {
            const UserId user(text);
            journals.getJournals(user);
            journals.journalTimes(user);
            journals.deletedJournals(user);
            KyAssess::AssessmentTable::assessmentsForUser(user, Merivo::kAssessmentDeepBreathing,
                                                          database);
            KyAssess::AssessmentTable::assessmentsForUser(user, Merivo::kAssessmentHrv, database);
        }

        QSqlQuery sessions(database);
        QStringList sessionIds;
        if (sessions.exec(
                QStringLiteral("SELECT SessionUuid FROM Session LIMIT %1").arg(kMostSessions))) {
            while (sessions.next())
                sessionIds << sessions.value(0).toString();
        }
        ExportOneSession xml(&database, nullptr, &journals);
        for (int i = 0; i < sessionIds.size(); ++i) {
            const SessionId id{KyUuid(sessionIds.at(i))};
            SessionData view;
            controller.setupSessionData(id, view, true);
            KyAssess::AssessmentTable::fromDatabase(id, database);
            Session session(&database);
            if (session.fromDatabase(id) && controller.cloud())
                controller.cloud()->sessionRecordFor(session, true, QString());
            xml.getText(id, i + 1);
        }
    }
    return 0;
}
