// The brand colours, the symbols with their bundled images, the application's
// icon and the text styles derived from the application font.
#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QTest>

#include "app/ui/style/brand_style.h"
#include "app/ui/style/symbols.h"
#include "app/ui/style/text_styles.h"

using namespace dustlark;

namespace {

// How many pixels of the image are mostly drawn (alpha of a quarter or more),
// and how many of those have the given colour (antialiased edges within
// rounding).
std::pair<int, int> coverage(const QImage& image, const QColor& colour) {
    int drawn = 0;
    int inColour = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 64) continue;
            ++drawn;
            const int tolerance = pixel.alpha() > 200 ? 1 : 8;
            if (qAbs(pixel.red() - colour.red()) <= tolerance && qAbs(pixel.green() - colour.green()) <= tolerance &&
                qAbs(pixel.blue() - colour.blue()) <= tolerance) {
                ++inColour;
            }
        }
    }
    return {drawn, inColour};
}

}  // namespace

class WindowStyleTest : public QObject {
    Q_OBJECT

private slots:
    void brandColoursAreMadeOnceOpaqueInSrgb_data();
    void brandColoursAreMadeOnceOpaqueInSrgb();
    void everySymbolHasAThemeNameAndABundledImageDrawnInItsTint();
    void theApplicationIconIsBundled();
    void textStylesFollowTheApplicationFont();
};

void WindowStyleTest::brandColoursAreMadeOnceOpaqueInSrgb_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<double>("red");
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::newRow("accent") << 0 << 0.04 << 0.68 << 0.76;
    QTest::newRow("verified") << 1 << 0.27 << 0.62 << 0.45;
    QTest::newRow("warning") << 2 << 1.0 << 0.58 << 0.0;
}

void WindowStyleTest::brandColoursAreMadeOnceOpaqueInSrgb() {
    QFETCH(int, which);
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    const auto read = [which]() -> const QColor& {
        return which == 0 ? BrandStyle::accent() : which == 1 ? BrandStyle::verified() : BrandStyle::warning();
    };
    const QColor& colour = read();
    QCOMPARE(&read(), &colour);
    QCOMPARE(read(), colour);
    QCOMPARE(colour.spec(), QColor::Rgb);
    QCOMPARE(colour.alphaF(), 1.0F);
    QVERIFY(qAbs(colour.redF() - red) < 0.001);
    QVERIFY(qAbs(colour.greenF() - green) < 0.001);
    QVERIFY(qAbs(colour.blueF() - blue) < 0.001);
}

void WindowStyleTest::everySymbolHasAThemeNameAndABundledImageDrawnInItsTint() {
    // The offscreen platform has no icon theme: every symbol must come from
    // its bundled image, in the colour asked for.
    const QColor tint(10, 173, 194);
    const QStringList symbols = Symbols::knownSymbols();
    QVERIFY(symbols.contains(QStringLiteral("lock.fill")));
    for (const QString& symbol : symbols) {
        QVERIFY2(!Symbols::themeName(symbol).isEmpty(), qPrintable(symbol));
        QVERIFY2(QFile::exists(Symbols::fallbackResource(symbol)), qPrintable(symbol));
        const QImage image = Symbols::icon(symbol, tint).pixmap(QSize(32, 32)).toImage();
        const auto [drawn, inTint] = coverage(image, tint);
        QVERIFY2(drawn > 32, qPrintable(symbol));
        QCOMPARE(inTint, drawn);
    }
    QVERIFY(Symbols::themeName(QStringLiteral("no.such.symbol")).isEmpty());
}

void WindowStyleTest::theApplicationIconIsBundled() {
    const QImage image = Symbols::applicationIcon().pixmap(QSize(40, 40)).toImage();
    QCOMPARE(image.size(), QSize(40, 40));
    QVERIFY(coverage(image, Qt::white).first > 800);
}

void WindowStyleTest::textStylesFollowTheApplicationFont() {
    for (const double base : {9.0, 13.0}) {
        QFont font = QApplication::font();
        font.setPointSizeF(base);
        QApplication::setFont(font);
        const auto size = [](TextStyle style) { return TextStyles::font(style).pointSizeF(); };
        QCOMPARE(size(TextStyle::body), base);
        QVERIFY(size(TextStyle::title2) > size(TextStyle::title3));
        QVERIFY(size(TextStyle::title3) > size(TextStyle::body));
        QVERIFY(size(TextStyle::body) > size(TextStyle::callout));
        QVERIFY(size(TextStyle::callout) > size(TextStyle::caption));
        QVERIFY(size(TextStyle::caption) >= size(TextStyle::caption2));
        QVERIFY(size(TextStyle::caption2) >= 7.0);
        QCOMPARE(TextStyles::font(TextStyle::headline).pointSizeF(), base);
        QVERIFY(TextStyles::font(TextStyle::headline).weight() >= QFont::DemiBold);
        QCOMPARE(TextStyles::font(TextStyle::caption).family(), font.family());
    }
    const QFontMetricsF digits(TextStyles::monospacedDigits(TextStyles::font(TextStyle::callout)));
    for (const QChar digit : QStringLiteral("123456789")) {
        QCOMPARE(digits.horizontalAdvance(digit), digits.horizontalAdvance(QLatin1Char('0')));
    }
    const QPalette palette = QApplication::palette();
    QCOMPARE(TextStyles::toneColor(palette, TextTone::secondary), palette.color(QPalette::PlaceholderText));
    QCOMPARE(TextStyles::toneColor(palette, TextTone::tertiary),
             palette.color(QPalette::Disabled, QPalette::WindowText));
}

QTEST_MAIN(WindowStyleTest)
#include "window_style_test.moc"
