// The symbols the window shows, by their symbol names ("lock.fill",
// "arrow.clockwise" …). Each maps to a freedesktop icon-theme name; where the
// desktop's icon theme has no such icon (or there is no theme at all, as on
// the offscreen platform) a monochrome image bundled with the application
// stands in. Symbols are drawn in one colour: the given tint, or the
// palette's button text colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace dustlark::Symbols {

// The icon-theme name of a symbol; empty for a name the window does not use.
QString themeName(const QString& symbol);
// The bundled image of a symbol (":/symbols/<symbol>.svg").
QString fallbackResource(const QString& symbol);
// Every symbol name the window uses.
QStringList knownSymbols();

// The symbol in one colour. Without a tint a theme icon keeps its own colours
// and the bundled image takes the palette's button text colour.
QIcon icon(const QString& symbol, const QColor& tint = QColor());

// The application's own icon (header, window and desktop entry).
QIcon applicationIcon();

}  // namespace dustlark::Symbols
