/*
 * Turns a symbol name into an icon, from the desktop's theme if it has one and from a bundled
 * image otherwise. Tinting is left to an icon engine that wraps the chosen icon and recolours it
 * whenever a pixmap is requested, so one icon serves different sizes, screen scales and modes. The
 * functions that build icons register the bundled resources first.
 */
#include "app/ui/style/symbols.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>

#include <utility>

// This stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found
// at global scope.
static void initialiseUiResources() { Q_INIT_RESOURCE(dustlark_ui); }

namespace dustlark::Symbols {
namespace {

const QHash<QString, QString>& themeNames() {
    // Several symbols may share a theme name, so the table cannot be read backwards to find a
    // symbol.
    static const QHash<QString, QString> names{
        {"arrow.clockwise", "view-refresh"},
        {"arrow.right.circle", "go-next"},
        {"bubble.left.and.exclamationmark.bubble.right", "mail-message-new"},
        {"bubble.left.and.exclamationmark.bubble.right.fill", "mail-message-new"},
        {"calendar.badge.clock", "x-office-calendar"},
        {"chart.donut", "utilities-system-monitor"},
        {"checkmark.circle", "emblem-default"},
        {"checkmark.circle.fill", "emblem-default"},
        {"checkmark.shield.fill", "security-high"},
        {"doc.on.doc", "edit-copy"},
        {"doc.text.magnifyingglass", "edit-find"},
        {"exclamationmark.circle.fill", "dialog-warning"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"folder", "folder"},
        {"gearshape.2", "preferences-system"},
        {"hand.raised.fill", "process-stop"},
        {"info.circle", "dialog-information"},
        {"internaldrive", "drive-harddisk"},
        {"internaldrive.fill", "drive-harddisk"},
        {"list.bullet.clipboard.fill", "x-office-document"},
        {"lock.fill", "changes-prevent"},
        {"lock.open", "changes-allow"},
        {"lock.shield.fill", "security-high"},
        {"paperplane.fill", "mail-send"},
        {"power", "application-exit"},
        {"xmark.octagon.fill", "dialog-error"},
    };
    return names;
}

void ensureResources() {
    // The static's initialiser runs once, on the first call; later calls cost almost nothing.
    static const bool loaded = [] {
        initialiseUiResources();
        return true;
    }();
    Q_UNUSED(loaded);
}

// Draws another icon in a single colour: every pixel keeps its coverage and
// takes the tint (the disabled text colour in the disabled mode).
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon source, QColor tint) : source_(std::move(source)), tint_(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The painter's device sets the scale, so the icon is rendered in the screen's real pixels
        // instead of being enlarged afterwards.
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // A 16 by 16 request at scale 2 is drawn as 32 by 32 pixels and marked with ratio 2 at the
        // end, so it still takes up 16 by 16 in the layout.
        const QSize device = size * scale;
        // The source is asked for its normal look even in disabled mode, because the disabled
        // colour is applied below.
        QPixmap result = source_.pixmap(device, 1.0, QIcon::Normal, state);
        if (result.isNull()) return result;
        // An icon may deliver a smaller pixmap than requested, for example when a theme lacks that
        // size.
        if (result.size() != device) result = result.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&result);
        // SourceIn keeps the alpha already in the pixmap and replaces its colour, so the fill
        // below takes the symbol's shape instead of covering the whole square.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor colour = tint_;
        // This colour is read at drawing time and follows palette changes, whereas the tint was
        // fixed when the icon was made.
        if (mode == QIcon::Disabled) colour = QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
        painter.fillRect(result.rect(), colour);
        painter.end();
        result.setDevicePixelRatio(scale);
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedIconEngine(source_, tint_); }
    QString key() const override { return QStringLiteral("dustlark-tinted"); }

private:
    QIcon source_;
    QColor tint_;
};

}  // namespace

QString themeName(const QString& symbol) { return themeNames().value(symbol); }

QString fallbackResource(const QString& symbol) { return QStringLiteral(":/symbols/%1.svg").arg(symbol); }

QStringList knownSymbols() {
    QStringList symbols = themeNames().keys();
    // A hash has no dependable order, so sorting gives callers the same list each time.
    symbols.sort();
    return symbols;
}

QIcon icon(const QString& symbol, const QColor& tint) {
    ensureResources();
    const QString name = themeName(symbol);
    // A symbol missing from the table has an empty theme name and goes straight to the bundled
    // image.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        QIcon themed = QIcon::fromTheme(name);
        return tint.isValid() ? QIcon(new TintedIconEngine(themed, tint)) : themed;
    }
    // The bundled image is always tinted. Without a given tint it takes the button text colour of
    // this moment, so after a palette change the icon has to be requested again.
    const QColor colour = tint.isValid() ? tint : QApplication::palette().color(QPalette::ButtonText);
    return QIcon(new TintedIconEngine(QIcon(fallbackResource(symbol)), colour));
}

QIcon applicationIcon() {
    // Registration must come before the static icon below, whose image lies in the bundled
    // resources.
    ensureResources();
    static const QIcon icon(QStringLiteral(":/icons/dustlark.svg"));
    return icon;
}

}  // namespace dustlark::Symbols
