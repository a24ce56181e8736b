// The Session table's array columns: any bytes as the int16 and float32
// series, the beat series and the artifact flags laid over them.

#include "fuzzsupport.h"

#include "primarytable.h"
#include "sessionrecord.h"

#include <QByteArray>
#include <QVariant>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KyFuzz::Input input(data, size);
    const std::string flags = input.shortText();
    const QByteArray blob = QByteArray::fromStdString(input.rest());
    const QVariant value(blob);
    const QVector<short> shorts = PrimaryTable::convertBlobToVector<short>(value);
    const QVector<float> floats = PrimaryTable::convertBlobToVector<float>(value);
    QVector<Merivo::ibi_t> beats = PrimaryTable::convertBlobToVector<Merivo::ibi_t, short>(value);
    SessionRecord::setArtifacts(&beats, QByteArray::fromStdString(flags));
    SessionRecord::createArtifactsFromSampled(beats);
    PrimaryTable::convertBlobToVector<short>(PrimaryTable::convertToVariant(shorts));
    PrimaryTable::convertBlobToVector<float>(PrimaryTable::convertToVariant(floats));
    // A text or a number where a blob belongs.
    PrimaryTable::convertBlobToVector<short>(QVariant(QString::fromLatin1(blob)));
    PrimaryTable::convertBlobToVector<float>(QVariant(qlonglong(blob.size())));
    return 0;
}
