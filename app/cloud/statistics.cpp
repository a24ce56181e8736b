#include "statistics.h"

#include "json.h"
#include "nubohost.h"
#include "preferencesmodel.h"
#include "usermodel.h"
#include "usersettings.h"

QString Statistics::toString(Statistics statistics)
{
    QString text = QStringLiteral("{");
    if (statistics.m_graph != 0)
        JSON::addElement(&text, QStringLiteral("Graph"), int(statistics.m_graph));
    text += QLatin1Char('}');
    return text;
}

namespace GeneralStats {

QString toString(NuboHost *host)
{
    const int users = host ? host->cloudUsers().size() : 0;
    PreferencesModel *settings = UserSettings::store();
    const QString summary = settings ? settings->describe() : QStringLiteral("\n\t{\n\t}");
    QString text = QStringLiteral("{\n\"Preferences\": ") + summary;
    text += QStringLiteral(",\n\t\"UsageStats\": ") +
            Statistics::toString(host ? host->cloudStatistics() : Statistics());
    if (users >= 2)
        JSON::addElement(&text, QStringLiteral("NumUsers"), users);
    text += QStringLiteral("\n}");
    return text;
}

} // namespace GeneralStats
