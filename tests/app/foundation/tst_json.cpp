// The general JSON member writer: which slot is written and how string
// values are escaped or encoded.
#include "json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtTest>

#include <limits>

namespace {

// Each slot starts at its "not filled" marker, so an initialiser that stops early leaves the later
// slots unset: Slots{JSON::kNoInt, 1.25f} fills the float slot alone. The field order must match
// the initialisers in the rows below.
struct Slots
{
    int i = JSON::kNoInt;
    float f = JSON::kNoFloat;
    unsigned long u = JSON::kNoUnsigned;
    long l = JSON::kNoLong;
};

// Writes one member into a text that holds just the opening brace, which keeps addElement from
// putting a comma first. The mid(1) then drops that brace, so the expected texts start at the line
// feed.
QString member(const QString &key, const QString &value, const Slots &s, bool escape)
{
    QString text = QStringLiteral("{");
    JSON::addElement(&text, key, value, s.i, s.f, s.u, s.l, escape);
    return text.mid(1);
}

} // namespace

// Lets a Slots value travel through a test table column. The macro specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Slots)

class TstJson : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test doesn't run a slot ending in _data as a test. It calls it first to fill the table,
    // then runs the slot of the same name without the suffix once per row.
    void members_data();
    void members();
    void commaRule();
    void escapedTextParses();
    void typedOverloads_data();
    void typedOverloads();
    void arrayValues();
    void numberForms_data();
    void numberForms();
    void indent_data();
    void indent();
    void anyKeyParses_data();
    void anyKeyParses();
    void scriptValues_data();
    void scriptValues();
    void missingMember();
    void byteArrays_data();
    void byteArrays();
    void shortAndFloatArrays();
    void writeThenRead_data();
    void writeThenRead();
    void parserKeepsOrder();
    void parserRefuses_data();
    void parserRefuses();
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
    // A filled number slot wins over the string value: "text" is dropped and -3 is written without
    // quotes.
    QTest::newRow("integer before string") << "N"
                                           << "text" << Slots{-3} << true << "\n\t\"N\":-3";
    QTest::newRow("float") << "AvgCoherence"
                           << "" << Slots{JSON::kNoInt, 1.25f} << true
                           << "\n\t\"AvgCoherence\":1.25";
    // Floats are written with six significant digits, so 37.774929 becomes 37.7749.
    QTest::newRow("float six digits")
        << "F"
        << "" << Slots{JSON::kNoInt, 37.774929f} << true << "\n\t\"F\":37.7749";
    // 0.1f widened to double is about 0.10000000149. Rounding to six digits hides that error and
    // gives 0.1 again.
    QTest::newRow("float tenth") << "F"
                                 << "" << Slots{JSON::kNoInt, 0.1f} << true << "\n\t\"F\":0.1";
    QTest::newRow("float small") << "F"
                                 << "" << Slots{JSON::kNoInt, 0.00001f} << true
                                 << "\n\t\"F\":1e-05";
    // The general form turns to an exponent once the number needs more than six digits before the
    // point: 3456789 is rounded to 3.45679 and written with e+06.
    QTest::newRow("float millions")
        << "F"
        << "" << Slots{JSON::kNoInt, 3456789.0f} << true << "\n\t\"F\":3.45679e+06";
    // The value is 2^64 - 1, the top of a 64-bit unsigned long. It would come out wrong if the
    // slot passed through a signed or a floating type on its way to the text.
    QTest::newRow("unsigned") << "U"
                              << "" << Slots{JSON::kNoInt, JSON::kNoFloat, 18446744073709551615ul}
                              << true << "\n\t\"U\":18446744073709551615";
    // A negative long other than the marker is an ordinary value, so -1 must not be read as "no
    // value".
    QTest::newRow("long") << "L"
                          << "" << Slots{JSON::kNoInt, JSON::kNoFloat, JSON::kNoUnsigned, -1}
                          << true << "\n\t\"L\":-1";
    // A number equal to the marker can't be told from an unfilled slot. The member then falls back
    // to its string value, which is empty here, and is written as a pair of quotes.
    QTest::newRow("int marker is empty") << "I"
                                         << "" << Slots{-559022355} << true << "\n\t\"I\":\"\"";
    QTest::newRow("long marker is empty")
        << "L"
        << "" << Slots{JSON::kNoInt, JSON::kNoFloat, JSON::kNoUnsigned, -559022355} << true
        << "\n\t\"L\":\"\"";
    // This is the integer marker -559022355 as a float can hold it. Floats of that size lie 64
    // apart, and the nearest one is -559022336.
    QTest::newRow("float marker is empty")
        << "F"
        << "" << Slots{JSON::kNoInt, -559022336.0f} << true << "\n\t\"F\":\"\"";
    // JSON has no form for NaN, so it is treated like an unfilled slot instead of being written as
    // bare text that a parser would refuse.
    QTest::newRow("NaN is empty") << "F"
                                  << ""
                                  << Slots{JSON::kNoInt, std::numeric_limits<float>::quiet_NaN()}
                                  << true << "\n\t\"F\":\"\"";
    QTest::newRow("tags encoded") << "Tags"
                                  << "a b/c" << none << true << "\n\t\"Tags\":\"a%20b%2Fc\"";
    // Under this key the text is percent-encoded instead of backslash-escaped: the quotes become
    // %22 and the line feed %0A. The characters ~-._ stay as they are, because URLs allow them
    // unencoded.
    QTest::newRow("statistics encoded") << "Statistics"
                                        << "{\"k\":\"v\"}\n~-._" << none << true
                                        << "\n\t\"Statistics\":\"%7B%22k%22%3A%22v%22%7D%0A~-._\"";
    // The encoding works on UTF-8 bytes, not on characters: the one letter here is the two bytes
    // C3 and A9, so it gives two percent groups.
    QTest::newRow("encoding is utf-8")
        << "Tags" << QString::fromUtf8("\xc3\xa9") << none << true << "\n\t\"Tags\":\"%C3%A9\"";
    // Key matching is case-sensitive. A lower-case "tags" is an ordinary member and keeps its
    // space.
    QTest::newRow("encoding keys are exact") << "tags"
                                             << "a b" << none << true << "\n\t\"tags\":\"a b\"";
    QTest::newRow("line feed escaped")
        << "Content"
        << "one\ntwo" << none << true << "\n\t\"Content\":\"one\\ntwo\"";
    // A raw line feed or other control character would make the text
    // unreadable JSON, under any key and whatever the flag.
    QTest::newRow("line feed in e-mail") << "Email"
                                         << "a\nb" << none << true << "\n\t\"Email\":\"a\\nb\"";
    QTest::newRow("line feed, flag off") << "Content"
                                         << "a\nb" << none << false << "\n\t\"Content\":\"a\\nb\"";
    QTest::newRow("tab and return") << "Content"
                                    << "a\tb\rc" << none << true << "\n\t\"Content\":\"a\\tb\\rc\"";
    QTest::newRow("other control characters") << "Mood" << QString::fromLatin1("x\x01y\x1f") << none
                                              << true << "\n\t\"Mood\":\"x\\u0001y\\u001f\"";
    QTest::newRow("quote") << "Content"
                           << "say \"hi\"" << none << false << "\n\t\"Content\":\"say \\\"hi\\\"\"";
    QTest::newRow("quote in e-mail")
        << "Email"
        << "\"x\"@y" << none << true << "\n\t\"Email\":\"\\\"x\\\"@y\"";
    // The value ends in a backslash and the letter n, not in a line feed. Doubling each backslash
    // keeps the two apart when the text is read back.
    QTest::newRow("backslash") << "Path"
                               << "C:\\dir\\n"
                               << none << true << "\n\t\"Path\":\"C:\\\\dir\\\\n\"";
    QTest::newRow("non-ascii unchanged")
        << "Name" << QString::fromUtf8("Z\xc3\xbcrich") << none << true
        << QString::fromUtf8("\n\t\"Name\":\"Z\xc3\xbcrich\"");
    // A null QString is written as an empty JSON string, not as the JSON word null.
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
    // addElement hands back the pointer it was given, so calls can be chained.
    QString *same = JSON::addElement(&text, QStringLiteral("SessionUuid"), QStringLiteral("s"));
    QCOMPARE(same, &text);
    JSON::addElement(&text, QStringLiteral("Achievement"), QString(), 845);
    JSON::addElement(&text, QStringLiteral("AvgCoherence"), QString(), JSON::kNoInt, 1.25f);
    QCOMPARE(text, QStringLiteral("{\n\t\"SessionUuid\":\"s\",\n\t\"Achievement\":845,"
                                  "\n\t\"AvgCoherence\":1.25"));

    // The comma is left out after an opening brace, not for want of earlier members. A text that
    // is still empty gets a leading comma, so a caller must write the brace before the first
    // member.
    QString empty;
    JSON::addElement(&empty, QStringLiteral("A"), QStringLiteral("b"));
    QCOMPARE(empty, QStringLiteral(",\n\t\"A\":\"b\""));
}

void TstJson::escapedTextParses()
{
    // The final backslash is the hard case: left unescaped it would escape the closing quote, and
    // the string would run on into the next member.
    const QString awkward = QStringLiteral("C:\\Sounds\\\"quoted\" \\\\ end\\");
    QString text = QStringLiteral("{");
    JSON::addElement(&text, QStringLiteral("loSound"), awkward, JSON::kNoInt, JSON::kNoFloat,
                     JSON::kNoUnsigned, JSON::kNoLong, false);
    JSON::addElement(&text, QStringLiteral("Content"), QStringLiteral("two\nlines"));
    text += QStringLiteral("\n}");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The written text is added to the failure message, because the parser's error alone doesn't
    // show which characters broke it.
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + text));
    QCOMPARE(doc.object().value(QStringLiteral("loSound")).toString(), awkward);
    QCOMPARE(doc.object().value(QStringLiteral("Content")).toString(),
             QStringLiteral("two\nlines"));
}

void TstJson::typedOverloads_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("written");
    QTest::newRow("int") << 0 << "\n\t\"K\":845";
    QTest::newRow("int marker") << 1 << "\n\t\"K\":\"\"";
    QTest::newRow("float") << 2 << "\n\t\"K\":0.1";
    QTest::newRow("float NaN") << 3 << "\n\t\"K\":\"\"";
    QTest::newRow("float marker") << 4 << "\n\t\"K\":\"\"";
    QTest::newRow("long") << 5 << "\n\t\"K\":-1";
    QTest::newRow("long marker") << 6 << "\n\t\"K\":\"\"";
    // 1700000000123 doesn't fit in 32 bits, so this row fails if the long overload narrows its
    // argument to int.
    QTest::newRow("long 64-bit") << 7 << "\n\t\"K\":1700000000123";
}

void TstJson::typedOverloads()
{
    QFETCH(int, which);
    QFETCH(QString, written);
    QString text = QStringLiteral("{");
    const QString key = QStringLiteral("K");
    // Overloads are picked by the static type of the argument, which a table column can't vary.
    // The row therefore holds a case number, and each case passes a literal of the wanted type.
    // The numbers must stay in step with the rows above.
    switch (which) {
    case 0:
        JSON::addElement(&text, key, 845);
        break;
    case 1:
        JSON::addElement(&text, key, -559022355);
        break;
    case 2:
        JSON::addElement(&text, key, 0.1f);
        break;
    case 3:
        JSON::addElement(&text, key, std::numeric_limits<float>::quiet_NaN());
        break;
    case 4:
        JSON::addElement(&text, key, -559022336.0f);
        break;
    case 5:
        JSON::addElement(&text, key, -1L);
        break;
    case 6:
        // The L suffix selects the long overload. Its marker has the same numeric value as the int
        // one in case 1.
        JSON::addElement(&text, key, -559022355L);
        break;
    case 7:
        JSON::addElement(&text, key, 1700000000123L);
        break;
    }
    QCOMPARE(text.mid(1), written);
}

void TstJson::arrayValues()
{
    QString text = QStringLiteral("[");
    JSON::addArrayValue(&text, 812.5);
    JSON::addArrayValue(&text, 37.774929);
    // Whole numbers passed as int are written in full, while the same size passed as double would
    // take an exponent. -2000000 is also the lowest value written as it stands: one less, in the
    // next call, comes out as -1.
    JSON::addArrayValue(&text, -2000000);
    JSON::addArrayValue(&text, -2000001);
    // The marker lies far below -2000000, so it also becomes -1. An array element thus keeps its
    // place, where addElement would write an empty string.
    JSON::addArrayValue(&text, int(JSON::kNoInt));
    JSON::addArrayValue(&text, 0.00001);
    text += JSON::kRightBracket;
    QCOMPARE(text, QStringLiteral("[812.5,37.7749,-2000000,-1,-1,1e-05]"));
}

void TstJson::numberForms_data()
{
    // Whole numbers take a shorter path: it must write what the six-digit
    // general form writes, at its edges too.
    QTest::addColumn<double>("value");
    QTest::newRow("beat") << 812.0;
    QTest::newRow("negative") << -790.0;
    QTest::newRow("zero") << 0.0;
    // Converting -0.0 to an integer loses its sign, so this row checks that the shorter path still
    // agrees with the general form.
    QTest::newRow("minus zero") << -0.0;
    // 999999 is the last whole number that fits in six digits. 1000000 in the next row is already
    // written as 1e+06.
    QTest::newRow("largest whole") << 999999.0;
    QTest::newRow("a million") << 1000000.0;
    QTest::newRow("minus a million") << -1000000.0;
    QTest::newRow("seven digits") << 1234567.0;
    // Not a whole number, yet rounding to six digits carries it up to 1e+06, the same text as a
    // million.
    QTest::newRow("just below whole") << 999999.5;
    QTest::newRow("fraction") << 857.9;
    QTest::newRow("tiny") << 0.00001;
}

void TstJson::numberForms()
{
    QFETCH(double, value);
    // The expected text comes from Qt's own conversion instead of being spelled out, so the two
    // paths are held to each other for whatever value a row adds.
    const QString general = QString::number(value, 'g', 6);
    QString array = QStringLiteral("[");
    JSON::addArrayValue(&array, value);
    QCOMPARE(array.mid(1), general);
    QCOMPARE(JSON::number(value), general);
    QString member = QStringLiteral("{");
    // The member overload takes a float, so the expected text must go through float too. 857.9 as
    // a float is about 857.900024, which six digits bring back to 857.9.
    JSON::addElement(&member, QStringLiteral("v"), float(value));
    QCOMPARE(member.mid(1),
             QStringLiteral("\n\t\"v\":") + QString::number(double(float(value)), 'g', 6));
}

void TstJson::indent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("indented");
    QTest::newRow("two line feeds") << "{\n\t\"a\":1,\n\t\"b\":2}"
                                    << "{\n\t\t\"a\":1,\n\t\t\"b\":2}";
    // The text holds a backslash and the letter n inside a string, not a real line feed, so
    // nothing is indented.
    QTest::newRow("none") << "{\"a\":\"x\\ny\"}"
                          << "{\"a\":\"x\\ny\"}";
    QTest::newRow("empty") << ""
                           << "";
    // A tab follows each line feed, even on an empty line and after the last one, where no text
    // comes next.
    QTest::newRow("ends with a line feed") << "a\n\nb\n"
                                           << "a\n\t\n\tb\n\t";
}

void TstJson::indent()
{
    QFETCH(QString, text);
    QFETCH(QString, indented);
    QCOMPARE(JSON::indent(text), indented);
    // Appended after text already there, the same.
    QString out = QStringLiteral("x\n");
    // The line feed already in out must not gain a tab: the indentation applies to the appended
    // text alone.
    JSON::appendIndented(&out, text);
    QCOMPARE(out, QStringLiteral("x\n") + indented);
}

void TstJson::anyKeyParses_data()
{
    QTest::addColumn<QString>("key");
    const char *const keys[] = {"Content", "Email", "Tags", "Statistics", "Mood", "FirstName"};
    for (const char *key : keys)
        QTest::newRow(key) << QString::fromLatin1(key);
}

void TstJson::anyKeyParses()
{
    QFETCH(QString, key);
    QString awkward = QStringLiteral("q\"uo\\te\nline\ttab\rret");
    // Adds the 32 control characters from 0x00 to 0x1f. The zero character is among them, so a
    // writer or reader that treats the text as a C string would cut it short here.
    for (ushort c = 0; c < 0x20; ++c)
        awkward += QChar(c);
    awkward += QString::fromUtf8("\xc3\xa9\xe2\x82\xac");
    // The flag must make no difference to whether the text parses or to what is read back.
    for (const bool escape : {true, false}) {
        QString text = QStringLiteral("{");
        JSON::addElement(&text, key, awkward, JSON::kNoInt, JSON::kNoFloat, JSON::kNoUnsigned,
                         JSON::kNoLong, escape);
        text += QStringLiteral("\n}");
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        // The percent-encoded keys hold the encoded text; the others the text.
        const QString back = doc.object().value(key).toString();
        if (key == QLatin1String("Tags") || key == QLatin1String("Statistics"))
            QCOMPARE(QUrl::fromPercentEncoding(back.toUtf8()), awkward);
        else
            QCOMPARE(back, awkward);
    }
}

void TstJson::scriptValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    // Percent groups are decoded for the Tags and Statistics keys alone. Decoding here would turn
    // 100%25 into 100% and change what was sent.
    QTest::newRow("percent kept elsewhere")
        << QByteArray("{\"Email\":\"100%25\"}") << "Email" << QVariant(QStringLiteral("100%25"));
    QTest::newRow("%41 as sent") << QByteArray("{\"Content\":\"%41\"}") << "Content"
                                 << QVariant(QStringLiteral("%41"));
    // One pass of decoding gives "100% a/b". A second pass would meet the bare percent sign that
    // the first one produced.
    QTest::newRow("tags decoded") << QByteArray("{\"Tags\":\"100%25%20a%2Fb\"}") << "Tags"
                                  << QVariant(QStringLiteral("100% a/b"));
    QTest::newRow("statistics decoded") << QByteArray("{\"Statistics\":\"%7B%7D\"}") << "Statistics"
                                        << QVariant(QStringLiteral("{}"));
    QTest::newRow("escaped line feed")
        << QByteArray("{\"Content\":\"a\\nb\"}") << "Content" << QVariant(QStringLiteral("a\nb"));
    // The JSON holds two backslashes and an n, which parse to one backslash and an n. Replacing
    // backslash-n pairs after parsing would wrongly make a line feed of them.
    QTest::newRow("backslash and n stay") << QByteArray("{\"Content\":\"C:\\\\new\"}") << "Content"
                                          << QVariant(QStringLiteral("C:\\new"));
    QTest::newRow("utf-8") << QByteArray("{\"FirstName\":\"Z\xc3\xbcrich\"}") << "FirstName"
                           << QVariant(QString::fromUtf8("Z\xc3\xbcrich"));
    QTest::newRow("number") << QByteArray("{\"N\":12.5}") << "N" << QVariant(12.5);
    QTest::newRow("boolean") << QByteArray("{\"B\":true}") << "B" << QVariant(true);
}

void TstJson::scriptValues()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    bool ok = false;
    const QVariant read = JSON::getScriptValue(JsonValue::parse(json), name, &ok);
    QVERIFY(ok);
    QCOMPARE(read, value);
}

void TstJson::missingMember()
{
    const JsonValue object = JsonValue::parse("{\"a\":\"\"}");
    // Starts as true, so the false checked below must have been written by the call.
    bool ok = true;
    // The expected warning has to be announced before the call that logs it. Qt Test fails the
    // test if the message doesn't come.
    QTest::ignoreMessage(QtWarningMsg, "Internal error:  invalid property \"b\"");
    QVERIFY(!JSON::getScriptValue(object, QStringLiteral("b"), &ok).isValid());
    QVERIFY(!ok);
    const QVariant empty = JSON::getScriptValue(object, QStringLiteral("a"), &ok);
    QVERIFY(ok);
    // An empty JSON string is read as a null QString, just as an invalid QVariant converts to one,
    // so ok is what tells an empty member from a missing one.
    QVERIFY(empty.toString().isNull());
}

void TstJson::byteArrays_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("bytes");
    // Five elements give four bytes: the empty string is skipped, 300 (0x12c) keeps its low byte
    // 0x2c, "7" is read as a number and true counts as 1.
    QTest::newRow("mixed") << QByteArray("{\"A\":[1,\"\",300,\"7\",true]}")
                           << QByteArray("\x01\x2c\x07\x01", 4);
    // Fractions are cut towards zero before the low byte is taken: 2.9 gives 2, and -2.9 gives -2,
    // which is 0xfe. The explicit length is needed because the expected bytes end in zeros.
    QTest::newRow("negative and fractions")
        << QByteArray("{\"A\":[-1,2.9,-2.9,null,false]}") << QByteArray("\xff\x02\xfe\x00\x00", 5);
    QTest::newRow("missing") << QByteArray("{\"B\":[1]}") << QByteArray();
    QTest::newRow("not an array") << QByteArray("{\"A\":5}") << QByteArray();
    // An object is accepted in place of an array, and its values are taken in member order.
    QTest::newRow("object values")
        << QByteArray("{\"A\":{\"x\":3,\"y\":4}}") << QByteArray("\x03\x04", 2);
}

void TstJson::byteArrays()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, bytes);
    // Filled beforehand to show that getArray replaces the old content, even when the member is
    // missing or isn't an array.
    QByteArray out("junk");
    JSON::getArray(JsonValue::parse(json), QStringLiteral("A"), out);
    QCOMPARE(out, bytes);
}

void TstJson::shortAndFloatArrays()
{
    const JsonValue object = JsonValue::parse("{\"A\":[1.9,-1.9,\"5\",70000,\"\",812.5]}");
    QVector<short> shorts{9, 9};
    JSON::getArray(object, QStringLiteral("A"), &shorts);
    // Six elements give five values, as the empty string is skipped. 70000 wraps to 70000 - 65536
    // = 4464, and "5" gives 0, unlike the byte version, which reads digits in a string.
    QCOMPARE(shorts, (QVector<short>{1, -1, 0, 4464, 812}));
    QVector<float> floats;
    JSON::getArray(object, QStringLiteral("A"), &floats);
    QCOMPARE(floats, (QVector<float>{1.9f, -1.9f, 0.0f, 70000.0f, 812.5f}));
}

void TstJson::writeThenRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Content isn't percent-encoded on writing, so the reader must leave %41 alone; decoding it
    // would give the letter A.
    QTest::newRow("percent") << "Content"
                             << "%41 and 100%";
    QTest::newRow("backslash n") << "Content"
                                 << "C:\\new\\n";
    QTest::newRow("line feeds") << "Content"
                                << "one\ntwo\n";
    QTest::newRow("quotes") << "Email"
                            << "\"a\"@b";
    QTest::newRow("tags") << "Tags"
                          << "a b/c%\n\"";
    QTest::newRow("statistics") << "Statistics"
                                << "{\"k\": \"v\"}";
    // The second character lies outside the 16-bit range, so QString holds it as two code units
    // and UTF-8 as four bytes. Handling the units one at a time would break it.
    QTest::newRow("non-ascii") << "FirstName" << QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80");
    QTest::newRow("controls") << "Mood" << QString::fromLatin1("\x01\x02\t\r");
}

void TstJson::writeThenRead()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QString text = QStringLiteral("{");
    JSON::addElement(&text, key, value);
    text += QStringLiteral("\n}");
    bool ok = false;
    QCOMPARE(JSON::getScriptValue(JsonValue::parse(text.toUtf8()), key, &ok).toString(), value);
    QVERIFY(ok);
}

void TstJson::parserKeepsOrder()
{
    // The bytes after the zero don't make the parse fail, because a C string ends at its first
    // zero byte. Visible text after the closing brace is refused, as parserRefuses checks.
    const JsonValue object = JsonValue::parse("{\"z\":1,\"a\":2,\"m\":[3,4],\"a\":5}\0{bad");
    QVERIFY(object.isObject());
    QStringList names;
    for (const JsonValue::Member &member : object.members())
        names << member.first;
    // Members keep the order of the text, and a repeated name stays in the list twice. Lookup by
    // name then gives the last one, so "a" is 5 and not 2.
    QCOMPARE(names, (QStringList{"z", "a", "m", "a"}));
    QCOMPARE(object.property(QStringLiteral("a")).toNumber(), 5.0);
    // Objects can be indexed by position as well: member 2 is "m", and its element 1 is 4. A
    // position past the end gives an invalid value.
    QCOMPARE(object.at(2).at(1).toNumber(), 4.0);
    QVERIFY(!object.at(9).isValid());
    const JsonValue array = JsonValue::parse("[{\"x\":1},{\"x\":2}]");
    QCOMPARE(array.size(), 2);
    QCOMPARE(array.at(1).property(QStringLiteral("x")).toNumber(), 2.0);
}

void TstJson::parserRefuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut off") << QByteArray("{\"a\":[1,2");
    QTest::newRow("script") << QByteArray("function(){return 1}()");
    QTest::newRow("trailing") << QByteArray("{} x");
    // A raw line feed inside a string isn't valid JSON, which is why the writer has to escape it.
    QTest::newRow("raw control") << QByteArray("{\"a\":\"x\ny\"}");
    QTest::newRow("html") << QByteArray("<html><body>500</body></html>");
    // The brackets are also unclosed, so a refusal is certain. The row checks that 100000 levels
    // end in an error and don't use up the stack.
    QTest::newRow("deep") << QByteArray(100000, '[');
}

void TstJson::parserRefuses()
{
    QFETCH(QByteArray, text);
    QString error;
    const JsonValue value = JsonValue::parse(text, &error);
    QVERIFY(!value.isValid());
    QVERIFY(!error.isEmpty());
    // Looking up a member of an invalid value is allowed and gives another invalid value, so a
    // caller can go on to read a reply that failed to parse.
    QVERIFY(!value.property(QStringLiteral("Response")).isValid());
}

QTEST_MAIN(TstJson)
#include "tst_json.moc"
