/*
 * Gives callers one spelling for the texts they pass to PreferencesModel, so that a write and a
 * later read of a setting meet under the same key. The constants are declared here without values,
 * and each needs exactly one definition in a source file. They are objects with no guaranteed
 * initialisation order across source files, so a global elsewhere must not read them while it is
 * being constructed itself.
 */
#pragma once

#include <QString>

// The names of the settings keys: each constant's value is the key text
// stored in the settings. The last five are the values of "updateCheck".
// Three keys are used as literal texts: "lastUpdateCheck", "Mute" and
// "CFBundleShortVersionString".
class PrefStrings
{
public:
    // Stored settings are found by a constant's text, not by its C++ name: a constant can be
    // renamed freely, but a changed text makes the value already stored read as absent. A new text
    // must not equal another key plus "Override", which PreferencesModel::get() looks up first. It
    // must not sit below another key either: removing "a" also removes "a/b".
    static const QString lastVersion;
    static const QString LOG_LEVEL;
    static const QString LOG_TYPE;
    static const QString UPDATE_CHECK;
    static const QString DATABASE_PATH;
    static const QString ENABLE_MULTIPLE_DATABASES;
    static const QString PREFIX_DATABASE;
    static const QString RECENT_DOCUMENTS;
    static const QString INSPECTOR_AT_STARTUP;
    static const QString CONTENT_AT_STARTUP;
    static const QString MAIN_WINDOW_SIZE;
    static const QString HRV_FULL_SCREEN_FLAG;
    static const QString LOCAL_LIBRARY;
    static const QString LIBRARY_GEOMETRY;
    static const QString NUBETA_WEB_GEOMETRY;
    static const QString TCP_PORT;
    static const QString ENABLE_TCP;
    static const QString SEND_PULSE;
    static const QString SESSION_DURATION;
    static const QString ACTIVATE_ON_ARTIFACT;
    static const QString ENABLE_MANUAL_GAIN;
    static const QString LO_COHERENCE_SOUND;
    static const QString MED_COHERENCE_SOUND;
    static const QString HI_COHERENCE_SOUND;
    static const QString COHERENCE_SOUND_100;
    static const QString SOUNDTRACK_SOUND;
    static const QString COHERENCE_TONES_VOLUME;
    static const QString SOUNDTRACK_VOLUME;
    static const QString PLAY_ONLY_ON_COHERENCE_CHANGE_FLAG;
    static const QString LO_COHERENCE_MUTE;
    static const QString MED_COHERENCE_MUTE;
    static const QString HI_COHERENCE_MUTE;
    static const QString COHERENCE_MUTE_100;
    static const QString SOUNDTRACK_MUTE;
    static const QString HRV_MANUAL_OVERRIDE;
    static const QString HRV_RANGE_MINUTES;
    static const QString HRV_BPM_RANGE;
    static const QString PRINT_HEADER;
    static const QString PRINT_NAME;
    static const QString PRINT_COMPANY;
    static const QString PRINT_ADDR1;
    static const QString PRINT_ADDR2;
    static const QString PRINT_CITY;
    static const QString PRINT_STATE;
    static const QString PRINT_ZIP;
    static const QString PRINT_COUNTRY;
    static const QString PRINT_LABEL1;
    static const QString PRINT_VALUE1;
    static const QString PRINT_LABEL2;
    static const QString PRINT_VALUE2;
    static const QString PRINT_LABEL3;
    static const QString PRINT_VALUE3;
    static const QString PRINT_HRV;
    static const QString PRINT_SPECTRUM;
    static const QString PRINT_ACS;
    static const QString PRINT_RATIOS;
    static const QString PRINT_TAGS;
    static const QString ALWAYS_PROMPT_NUBETA;
    static const QString ALWAYS_OPEN_ZIDEZUZ;
    static const QString ZIDEZUZ_IN_USE_AT_SESSION_END;
    static const QString ZIDEZUZ_AT_SESSION_START;
    static const QString NUBETA_IN_USE_AT_PROGRESS_END;
    static const QString SYNC_DEVICE_ID;
    static const QString LAST_STAT_SYNC;
    static const QString USER_TOKEN_MAP;
    // Holds a Proxy::Type as a number. An absent value reads as NoProxy, and Proxy::reset() then
    // skips the address, port and user below.
    static const QString PROXY_SETTING;
    static const QString PROXY_ADDRESS;
    // Stored as Proxy::port stands, without a range check; networkProxy() turns anything outside 1
    // to 65535 into port 0.
    static const QString PROXY_PORT;
    static const QString PROXY_USER;
    // A secret key to Proxy, which asks hasPlainSecret() about it and reads it even when no proxy
    // is used.
    static const QString PROXY_PASS;
    static const QString HRV_ASSESS_DURATION;
    static const QString SHOW_MHRR_REFERENCE_VALUES;
    static const QString ASSESS_HIDE_GRAPH_LABELS;
    static const QString ASSESS_HIDE_PULSE;
    static const QString DELETE_HANDHELD_SESSIONS_FLAG;
    // From here on the constants are passed as the value to set(), or compared with what get()
    // returned, and not used as keys.
    static const QString CHECK_UPDATE_DEFAULT;
    static const QString CHECK_UPDATE_DAILY;
    static const QString CHECK_UPDATE_WEEKLY;
    static const QString CHECK_UPDATE_MONTHLY;
    static const QString CHECK_UPDATE_NONE;
};
