// The brand colours, the symbols with their bundled images, the application's
// icon, the text styles derived from the application font, the contrast of
// dimmed texts and of warnings, and how prominent buttons and check boxes show
// their states.
#include "app/ui/candidate_row.h"
#include "app/ui/controls/prominent_button.h"
#include "app/ui/style/brand_style.h"
#include "app/ui/style/symbols.h"
#include "app/ui/style/system_colors.h"
#include "app/ui/style/text_styles.h"
#include "tests/app/ui/window_test_support.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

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

// The contrast of two colours as the Web Content Accessibility Guidelines
// define it, from their relative luminance.
double contrast(const QColor& first, const QColor& second) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double a = luminance(first.toRgb());
    const double b = luminance(second.toRgb());
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The palettes the window is drawn in: the application's, Fusion's own light
// one and a dark one as a dark desktop theme hands it over.
void addPalettes() {
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("application") << QApplication::palette();
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QTest::newRow("Fusion") << fusion->standardPalette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    QTest::newRow("dark") << dark;
}

// The inside of a group box (a list's frame, a summary card) as the style
// paints it in that palette.
QColor insideGroupBox(const QPalette& palette) {
    QGroupBox box;
    box.setPalette(palette);
    box.resize(120, 80);
    return box.grab().toImage().pixelColor(60, 50);
}

// Makes `palette` the application's for as long as it lives.
class ApplicationPalette {
public:
    explicit ApplicationPalette(const QPalette& palette) : saved_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QApplication::setPalette(saved_); }
    ApplicationPalette(const ApplicationPalette&) = delete;
    ApplicationPalette& operator=(const ApplicationPalette&) = delete;

private:
    QPalette saved_;
};

}  // namespace

class WindowStyleTest : public QObject {
    Q_OBJECT

private slots:
    void brandColoursAreMadeOnceOpaqueInSrgb_data();
    void brandColoursAreMadeOnceOpaqueInSrgb();
    void everySymbolHasAThemeNameAndABundledImageDrawnInItsTint();
    void theApplicationIconIsBundled();
    void textStylesFollowTheApplicationFont();
    void dimmedTextsAreReadableWhereTheyAreDrawn_data();
    void dimmedTextsAreReadableWhereTheyAreDrawn();
    void orangeGreenAndRedReadAsTextOnTheWindowAndInsideGroupBoxes_data();
    void orangeGreenAndRedReadAsTextOnTheWindowAndInsideGroupBoxes();
    void aBlockedReasonIsReadableInItsList_data();
    void aBlockedReasonIsReadableInItsList();
    void prominentButtonsAreFlatInTheirColourAndGreyWhenDisabled();
    void aDisabledCheckBoxIsNotAnEmptyEnabledOne();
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
}

void WindowStyleTest::dimmedTextsAreReadableWhereTheyAreDrawn_data() { addPalettes(); }

void WindowStyleTest::dimmedTextsAreReadableWhereTheyAreDrawn() {
    QFETCH(QPalette, palette);
    // What the texts are drawn on: the window, and the inside of a group box
    // as the style paints it.
    const QColor window = palette.color(QPalette::Window);
    const QColor secondary = TextStyles::toneColor(palette, TextTone::secondary);
    const QColor tertiary = TextStyles::toneColor(palette, TextTone::tertiary);
    for (const QColor& background : {window, insideGroupBox(palette)}) {
        const QString pair = secondary.name() + " / " + tertiary.name() + " on " + background.name();
        QVERIFY2(contrast(secondary, background) >= 4.5, qPrintable(pair));
        QVERIFY2(contrast(tertiary, background) >= 3.0, qPrintable(pair));
        qInfo("%s: %.2f and %.2f", qPrintable(pair), contrast(secondary, background), contrast(tertiary, background));
    }
    // Still dimmed: the three tones stay apart.
    const QColor primary = TextStyles::toneColor(palette, TextTone::primary);
    QVERIFY(contrast(primary, window) > contrast(secondary, window));
    QVERIFY(contrast(secondary, window) > contrast(tertiary, window));
}

void WindowStyleTest::orangeGreenAndRedReadAsTextOnTheWindowAndInsideGroupBoxes_data() { addPalettes(); }

void WindowStyleTest::orangeGreenAndRedReadAsTextOnTheWindowAndInsideGroupBoxes() {
    QFETCH(QPalette, palette);
    const QColor backgrounds[] = {palette.color(QPalette::Window), insideGroupBox(palette)};
    for (const QColor& colour :
         {SystemColors::orange(palette), SystemColors::green(palette), SystemColors::red(palette)}) {
        for (const QColor& background : backgrounds) {
            const QString pair = colour.name() + " on " + background.name();
            qInfo("%s: %.2f", qPrintable(pair), contrast(colour, background));
            QVERIFY2(contrast(colour, background) >= 4.5, qPrintable(pair));
        }
    }
    // Still the colours they stand for: orange is mostly red, then green;
    // green mostly green; red mostly red, with little of the others.
    const QColor orange = SystemColors::orange(palette);
    const QColor green = SystemColors::green(palette);
    const QColor red = SystemColors::red(palette);
    QVERIFY(orange.red() > orange.green() && orange.green() > orange.blue());
    QVERIFY(green.green() > green.red() && green.green() > green.blue());
    QVERIFY(red.red() > 2 * red.green() && red.red() > 2 * red.blue());
}

void WindowStyleTest::aBlockedReasonIsReadableInItsList_data() { addPalettes(); }

void WindowStyleTest::aBlockedReasonIsReadableInItsList() {
    QFETCH(QPalette, palette);
    const ApplicationPalette shown(palette);
    // A blocked row in a framed list, as the dashboard shows it: the reason
    // takes the size's place, in orange.
    QGroupBox list;
    auto* rows = new QVBoxLayout(&list);
    auto* row = new CandidateRow(
        testing::candidate("a", SafetyLevel::safe, 1, "Size not measured—Adobe application data is protected"), false,
        {}, {});
    rows->addWidget(row);
    list.resize(700, list.sizeHint().height());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    QLabel* reason = row->sizeLabel();
    const QColor text = reason->palette().color(QPalette::WindowText);
    // The label is drawn in that colour: where a stem covers a whole pixel,
    // the pixel has exactly the text's colour.
    QVERIFY(coverage(reason->grab().toImage(), text).second > 0);
    const QColor window = palette.color(QPalette::Window);
    const QColor inside = list.grab().toImage().pixelColor(list.width() / 2, list.height() - 4);
    QCOMPARE(inside, insideGroupBox(palette));
    for (const QColor& background : {window, inside}) {
        const QString pair = text.name() + " on " + background.name();
        qInfo("%s: %.2f", qPrintable(pair), contrast(text, background));
        QVERIFY2(contrast(text, background) >= 4.5, qPrintable(pair));
    }
}

void WindowStyleTest::prominentButtonsAreFlatInTheirColourAndGreyWhenDisabled() {
    ProminentButton button(QStringLiteral("Clean Now"), BrandStyle::accent());
    button.resize(button.sizeHint());
    QVERIFY(button.font().bold());
    const auto fillAt = [&button] {
        const QImage image = button.grab().toImage();
        // Beside the label, inside the border, top and bottom: one colour.
        return std::pair{image.pixelColor(4, 4), image.pixelColor(4, button.height() - 5)};
    };
    const auto [top, bottom] = fillAt();
    QCOMPARE(top.rgb(), BrandStyle::accent().rgb());
    QCOMPARE(bottom.rgb(), BrandStyle::accent().rgb());
    QCOMPARE(button.labelColor(), QColor(Qt::white));
    qInfo("white on %s: %.2f", qPrintable(BrandStyle::accent().name()), contrast(Qt::white, BrandStyle::accent()));

    button.setEnabled(false);
    const auto [disabledTop, disabledBottom] = fillAt();
    QCOMPARE(disabledTop, disabledBottom);
    QVERIFY(contrast(disabledTop, BrandStyle::accent()) > 1.5);
    QVERIFY(button.labelColor() != QColor(Qt::white));
}

void WindowStyleTest::aDisabledCheckBoxIsNotAnEmptyEnabledOne() {
    const auto indicatorFill = [](bool enabled) {
        CandidateRow row(testing::candidate("a", enabled ? SafetyLevel::safe : SafetyLevel::review, 1), false, {}, {});
        row.resize(600, row.sizeHint().height());
        row.show();
        if (!QTest::qWaitForWindowExposed(&row)) return QColor();
        QCheckBox* box = row.checkBox();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        return box->grab().toImage().pixelColor(indicator.center());
    };
    const QColor enabled = indicatorFill(true);
    const QColor disabled = indicatorFill(false);
    qInfo("enabled %s, disabled %s: %.2f", qPrintable(enabled.name()), qPrintable(disabled.name()),
          contrast(enabled, disabled));
    QVERIFY(contrast(enabled, disabled) >= 1.4);
}

QTEST_MAIN(WindowStyleTest)
#include "window_style_test.moc"
