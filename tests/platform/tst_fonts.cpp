/*
 * Checks that a few font families requested by name end up as fonts installed on this desktop. The
 * substitutes are set up once, before any row runs. Each row then looks at Qt's substitution table
 * first and at the family Qt really picks second, so a missing table entry fails at a different
 * line from a font that is not installed.
 */
#include "fonts.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QtTest>

class TstFonts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void macFamiliesResolveToStandIns_data();
    void macFamiliesResolveToStandIns();
};

void TstFonts::initTestCase()
{
    Fonts::installSubstitutes();
}

void TstFonts::macFamiliesResolveToStandIns_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("standIn");
    QTest::newRow("Lucida Grande") << "Lucida Grande"
                                   << "DejaVu Sans";
    QTest::newRow("Tahoma") << "Tahoma"
                            << "DejaVu Sans Condensed";
    QTest::newRow("ArialMT") << "ArialMT"
                             << "Liberation Sans";
    QTest::newRow("Arial") << "Arial"
                           << "Liberation Sans";
    QTest::newRow("Helvetica") << "Helvetica"
                               << "Liberation Sans";
}

void TstFonts::macFamiliesResolveToStandIns()
{
    QFETCH(QString, family);
    QFETCH(QString, standIn);
    // value(0) gives an empty string for a family without substitutes, so the row fails normally.
    // Case is ignored here, but not in the family comparison below.
    QCOMPARE(QFont::substitutes(family).value(0).toLower(), standIn.toLower());
    // The font actually used for the family is the installed stand-in.
    QFont font(family);
    font.setPixelSize(13);
    QCOMPARE(QFontInfo(font).family(), standIn);
}

QTEST_MAIN(TstFonts)
#include "tst_fonts.moc"
