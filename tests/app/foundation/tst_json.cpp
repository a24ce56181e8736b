// The general JSON member writer: which slot is written and how string
// values are escaped or encoded.
#include "json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <limits>

namespace {

struct Slots
{
    int i = JSON::kNoInt;
    float f = JSON::kNoFloat;
    unsigned long u = JSON::kNoUnsigned;
    long l = JSON::kNoLong;
};

QString member(const QString &key, const QString &value, const Slots &s, bool escape)
{
    QString text = QStringLiteral("{");
    JSON::addElement(&text, key, value, s.i, s.f, s.u, s.l, escape);
    return text.mid(1);
}

} // namespace

Q_DECLARE_METATYPE(Slots)

class TstJson : public QObject
{
    Q_OBJECT
private slots:
    void members_data();
    void members();
    void commaRule();
    void escapedTextParses();
};

void TstJson::members_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Slots>("filled");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("written");
    const Slots none;
    QTest::newRow("string") << "SessionUuid"
                            << "ab-12" << none << true << "\n\t\"SessionUuid\":\"ab-12\"";
    QTest::newRow("integer") << "Achievement"
                             << "" << Slots{845} << true << "\n\t\"Achievement\":845";
    QTest::newRow("integer before string") << "N"
                                           << "text" << Slots{-3} << true << "\n\t\"N\":-3";
    QTest::newRow("float") << "AvgCoherence"
                           << "" << Slots{JSON::kNoInt, 1.25f} << true
                           << "\n\t\"AvgCoherence\":1.25";
    QTest::newRow("float six digits")
        << "F"
        << "" << Slots{JSON::kNoInt, 37.774929f} << true << "\n\t\"F\":37.7749";
    QTest::newRow("float tenth") << "F"
                                 << "" << Slots{JSON::kNoInt, 0.1f} << true << "\n\t\"F\":0.1";
    QTest::newRow("float small") << "F"
                                 << "" << Slots{JSON::kNoInt, 0.00001f} << true
                                 << "\n\t\"F\":1e-05";
    QTest::newRow("float millions")
        << "F"
        << "" << Slots{JSON::kNoInt, 3456789.0f} << true << "\n\t\"F\":3.45679e+06";
    QTest::newRow("unsigned") << "U"
                              << "" << Slots{JSON::kNoInt, JSON::kNoFloat, 18446744073709551615ul}
                              << true << "\n\t\"U\":18446744073709551615";
    QTest::newRow("long") << "L"
                          << "" << Slots{JSON::kNoInt, JSON::kNoFloat, JSON::kNoUnsigned, -1}
                          << true << "\n\t\"L\":-1";
    QTest::newRow("int marker is empty") << "I"
                                         << "" << Slots{-559022355} << true << "\n\t\"I\":\"\"";
    QTest::newRow("long marker is empty")
        << "L"
        << "" << Slots{JSON::kNoInt, JSON::kNoFloat, JSON::kNoUnsigned, -559022355} << true
        << "\n\t\"L\":\"\"";
    QTest::newRow("float marker is empty")
        << "F"
        << "" << Slots{JSON::kNoInt, -559022336.0f} << true << "\n\t\"F\":\"\"";
    QTest::newRow("NaN is empty") << "F"
                                  << ""
                                  << Slots{JSON::kNoInt, std::numeric_limits<float>::quiet_NaN()}
                                  << true << "\n\t\"F\":\"\"";
    QTest::newRow("tags encoded") << "Tags"
                                  << "a b/c" << none << true << "\n\t\"Tags\":\"a%20b%2Fc\"";
    QTest::newRow("statistics encoded") << "Statistics"
                                        << "{\"k\":\"v\"}\n~-._" << none << true
                                        << "\n\t\"Statistics\":\"%7B%22k%22%3A%22v%22%7D%0A~-._\"";
    QTest::newRow("encoding is utf-8")
        << "Tags" << QString::fromUtf8("\xc3\xa9") << none << true << "\n\t\"Tags\":\"%C3%A9\"";
    QTest::newRow("encoding keys are exact") << "tags"
                                             << "a b" << none << true << "\n\t\"tags\":\"a b\"";
    QTest::newRow("line feed escaped")
        << "Content"
        << "one\ntwo" << none << true << "\n\t\"Content\":\"one\\ntwo\"";
    QTest::newRow("line feed in e-mail") << "Email"
                                         << "a\nb" << none << true << "\n\t\"Email\":\"a\nb\"";
    QTest::newRow("line feed unescaped") << "Content"
                                         << "a\nb" << none << false << "\n\t\"Content\":\"a\nb\"";
    QTest::newRow("quote") << "Content"
                           << "say \"hi\"" << none << false << "\n\t\"Content\":\"say \\\"hi\\\"\"";
    QTest::newRow("quote in e-mail")
        << "Email"
        << "\"x\"@y" << none << true << "\n\t\"Email\":\"\\\"x\\\"@y\"";
    QTest::newRow("backslash") << "Path"
                               << "C:\\dir\\n"
                               << none << true << "\n\t\"Path\":\"C:\\\\dir\\\\n\"";
    QTest::newRow("non-ascii unchanged")
        << "Name" << QString::fromUtf8("Z\xc3\xbcrich") << none << true
        << QString::fromUtf8("\n\t\"Name\":\"Z\xc3\xbcrich\"");
    QTest::newRow("null string") << "Name" << QString() << none << true << "\n\t\"Name\":\"\"";
}

void TstJson::members()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(Slots, filled);
    QFETCH(bool, escape);
    QFETCH(QString, written);
    QCOMPARE(member(key, value, filled, escape), written);
}

void TstJson::commaRule()
{
    QString text = QStringLiteral("{");
    QString *same = JSON::addElement(&text, QStringLiteral("SessionUuid"), QStringLiteral("s"));
    QCOMPARE(same, &text);
    JSON::addElement(&text, QStringLiteral("Achievement"), QString(), 845);
    JSON::addElement(&text, QStringLiteral("AvgCoherence"), QString(), JSON::kNoInt, 1.25f);
    QCOMPARE(text, QStringLiteral("{\n\t\"SessionUuid\":\"s\",\n\t\"Achievement\":845,"
                                  "\n\t\"AvgCoherence\":1.25"));

    QString empty;
    JSON::addElement(&empty, QStringLiteral("A"), QStringLiteral("b"));
    QCOMPARE(empty, QStringLiteral(",\n\t\"A\":\"b\""));
}

void TstJson::escapedTextParses()
{
    const QString awkward = QStringLiteral("C:\\Sounds\\\"quoted\" \\\\ end\\");
    QString text = QStringLiteral("{");
    JSON::addElement(&text, QStringLiteral("loSound"), awkward, JSON::kNoInt, JSON::kNoFloat,
                     JSON::kNoUnsigned, JSON::kNoLong, false);
    JSON::addElement(&text, QStringLiteral("Content"), QStringLiteral("two\nlines"));
    text += QStringLiteral("\n}");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + text));
    QCOMPARE(doc.object().value(QStringLiteral("loSound")).toString(), awkward);
    QCOMPARE(doc.object().value(QStringLiteral("Content")).toString(),
             QStringLiteral("two\nlines"));
}

QTEST_MAIN(TstJson)
#include "tst_json.moc"
