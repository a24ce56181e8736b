#pragma once

#include <QString>

// The web window of the HTML applets. So far only its class functions on
// the user's media folder exist.
class WebKitApp
{
public:
    // The Documents folder followed by "/Kyrona/Media".
    static QString userInspirationDir();
    // Creates the user's media folder with any missing parent folders; an
    // existing folder stays untouched.
    static void makeUserInspirationDir();
};
