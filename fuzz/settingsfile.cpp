// The settings file as a hand, a damaged disk or another program may leave
// it, read through the settings store and every reader of its keys.

#include "fuzzsupport.h"

#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
QString g_path;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    PreferencesModel prefs;
    g_path = prefs.fileName();
    QDir().mkpath(QFileInfo(g_path).path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!KyFuzz::writeFile(g_path.toStdString(), data, size))
        return 0;
    PreferencesModel prefs;
    for (const PrefDefaults::KeyInfo &info : PrefDefaults::keys()) {
        // Secrets live in the credential store, not in the file.
        if (PreferencesModel::isSecretKey(info.key))
            continue;
        PrefDefaults::value(prefs, info.key);
        prefs.get(info.key);
    }
    prefs.getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS);
    PrefDefaults::sessionDurationMs(prefs);
    PrefDefaults::activateOnArtifact(prefs);
    PrefDefaults::updateCheckDue(prefs, QDate(2026, 12, 26));
    PrefDefaults::statisticsDue(prefs, 1800000000);
    PrefDefaults::mainWindowSize(prefs);
    PrefDefaults::databaseFolder(prefs);
    PrefDefaults::printStrips(prefs);
    for (const QString &key : {PrefStrings::LO_COHERENCE_SOUND, PrefStrings::MED_COHERENCE_SOUND,
                               PrefStrings::HI_COHERENCE_SOUND, PrefStrings::SOUNDTRACK_SOUND})
        PrefDefaults::soundPath(prefs, key);
    prefs.describe();
    return 0;
}
