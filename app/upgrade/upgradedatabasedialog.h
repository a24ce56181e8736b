#pragma once

#include <functional>

class DocumentController;

// The modal conversion of a database of an older layout into the file of
// UpgradeDatabase::convertedPath beside it. The conversion itself does not
// exist yet: until it does, available() is false and the document
// controller refuses such a file; a conversion can be installed in its
// place (the tests' stand-in).
class UpgradeDatabaseDialog
{
public:
    // Returns -1 when the user left the conversion with its exit button,
    // any other value when the conversion has finished.
    using Conversion = std::function<int(DocumentController *controller, int version)>;

    UpgradeDatabaseDialog(DocumentController *controller, int version);

    int exec();

    static bool available();
    // An empty function removes the installed conversion.
    static void install(Conversion conversion);

private:
    DocumentController *m_controller;
    int m_version;
};
