/*
 * Turns the usage counters into JSON text. Calls to noteApplet fix the game code from a page
 * address, and Statistics::toString writes the counters that moved. GeneralStats::toString wraps
 * that object together with the preferences summary and the user count.
 */
#include "statistics.h"

#include "json.h"
#include "nubohost.h"
#include "preferencesmodel.h"
#include "usermodel.h"
#include "usersettings.h"

int Statistics::appletCode(const QString &address)
{
    // Words are tried in table order, case-sensitively, and the first hit wins: an address with
    // both "balloon" and "garden" gives 3.
    static const struct
    {
        const char *word;
        int code;
    } applets[] = {{"balloon", 3}, {"garden", 4}, {"childs", 8},  {"coherence", 1},
                   {"healing", 6}, {"portal", 7}, {"rainbow", 5}, {"star", 9}};
    for (const auto &applet : applets) {
        if (address.contains(QLatin1String(applet.word)))
            return applet.code;
    }
    // An address with none of the words counts as 2.
    return 2;
}

void Statistics::noteApplet(const QString &address)
{
    // Both 0 and 10 mean unset; once a code is stored, later pages leave it alone.
    if (game == 0 || game == NoGame)
        game = appletCode(address);
}

QString Statistics::toString(Statistics statistics)
{
    QString text = QStringLiteral("{");
    if (statistics.game != 0 && statistics.game != NoGame)
        JSON::addElement(&text, QStringLiteral("Game"), statistics.game);
    // Only the low four bits are reported: 0x13 goes out as 3.
    const int bools = int(statistics.m_bools & 0x0F);
    if (bools != 0)
        JSON::addElement(&text, QStringLiteral("Bools"), bools);
    if (statistics.m_graph != 0)
        JSON::addElement(&text, QStringLiteral("Graph"), int(statistics.m_graph));
    if (statistics.replayCount != 0)
        JSON::addElement(&text, QStringLiteral("ReplayCount"), statistics.replayCount);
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
    // A single user is left out.
    if (users >= 2)
        JSON::addElement(&text, QStringLiteral("NumUsers"), users);
    text += QStringLiteral("\n}");
    return text;
}

} // namespace GeneralStats
