// The colours as six hex digits in web order, and back.
#include <QTest>

#include "ColorText.h"
#include "Window.h"

// Checks the conversion between RRGGBB text and TColor, which holds red in its low byte, so the
// three pairs come out in reverse order when the colour is read as a number. Each _data method
// fills a table, and Qt Test runs the slot of the same name once per row, with QFETCH picking the
// columns by name. Text that is too short and text with a bad digit fail in different ways, and
// the rows keep the two apart. The way back is checked twice: against fixed text, and by reading
// the written text again.
class ColorTextTest : public QObject {
  Q_OBJECT
 private slots:
  void hexToColor_data();
  void hexToColor();
  void colorToHex_data();
  void colorToHex();
};

void ColorTextTest::hexToColor_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<TColor>("fallback");
  QTest::addColumn<TColor>("expected");

  // FF is red and goes to bits 0 to 7, 80 is green and goes to bits 8 to 15, and 00 is blue on
  // top: 0x0080FF.
  QTest::newRow("FF8000 is orange, red in the low byte") << "FF8000" << clWhite << 0x0080FF;
  QTest::newRow("lower case reads the same") << "ff8000" << clWhite << 0x0080FF;
  QTest::newRow("each pair lands in its byte") << "123456" << clWhite << 0x563412;
  QTest::newRow("characters after the sixth are ignored") << "12345678" << clWhite << 0x563412;
  QTest::newRow("after the sixth, anything goes") << "123456ZZ" << clGray << 0x563412;
  QTest::newRow("FFF is too short: clNone, not the fallback") << "FFF" << clWhite << clNone;
  QTest::newRow("five characters: clNone") << "00FF0" << clGray << clNone;
  QTest::newRow("empty: clNone") << "" << clWhite << clNone;
  // The same text runs with two fallbacks, which shows that the caller's colour comes back and not
  // a fixed one.
  QTest::newRow("GGGGGG: the white fallback") << "GGGGGG" << clWhite << clWhite;
  QTest::newRow("GGGGGG: the grey fallback") << "GGGGGG" << clGray << clGray;
  QTest::newRow("one bad digit in blue's pair") << "12345G" << clGray << clGray;
  QTest::newRow("a sign is not a digit") << "+12345" << clWhite << clWhite;
  QTest::newRow("a space is not a digit") << "12 456" << clWhite << clWhite;
  QTest::newRow("full-width digits are not hex digits")
      << QString::fromUtf8(
             "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96")
      << clGray << clGray;
  QTest::newRow("000000 is black, not a failure") << "000000" << clWhite << clBlack;
}

void ColorTextTest::hexToColor() {
  QFETCH(QString, text);
  QFETCH(TColor, fallback);
  QFETCH(TColor, expected);
  QCOMPARE(HexToColor(text, fallback), expected);
}

void ColorTextTest::colorToHex_data() {
  QTest::addColumn<TColor>("color");
  QTest::addColumn<QString>("expected");

  QTest::newRow("red $12 green $34 blue $56") << 0x563412 << "123456";
  QTest::newRow("leading zeros kept") << 0x030201 << "010203";
  QTest::newRow("letters in upper case") << 0x0080FF << "FF8000";
  QTest::newRow("black") << clBlack << "000000";
  QTest::newRow("clNone gives its three low bytes") << clNone << "FFFFFF";
  // The colour has to be turned into RGB before its bytes are written. Its three bytes are equal,
  // so this row says nothing about their order.
  QTest::newRow("a system colour is resolved") << clBtnFace << "F0F0F0";
}

void ColorTextTest::colorToHex() {
  QFETCH(TColor, color);
  QFETCH(QString, expected);
  QCOMPARE(ColorToHex(color), expected);
  // What is written reads back as the same RGB.
  QCOMPARE(HexToColor(ColorToHex(color), clNone), static_cast<TColor>(ColorToRGB(color)));
}

KIT_WINDOW_TEST_MAIN(ColorTextTest)
#include "ColorTextTest.moc"
