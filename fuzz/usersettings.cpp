// A user's settings XML as the User table holds it, parsed into a record and
// written out again.

#include "fuzzsupport.h"

#include "userclass.h"

#include <QDomDocument>
#include <QString>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // A text that is no XML at all is reported in a modal box, which needs a
    // user to close it; only well-formed texts go on to the reader.
    if (!QDomDocument().setContent(text))
        return 0;
    UserClass user;
    UserClass::fromXmlString(text, &user);
    UserClass again;
    UserClass::fromXmlString(UserClass::toXmlString(user), &again);
    return 0;
}
