/*
 * Passes clipboard requests on to Qt when a graphical application exists.
 */
#include "app/model/desktop/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace dustlark {
namespace {

QClipboard* systemClipboard() {
    // The cast gives null both without an application object and with a plain QCoreApplication, so
    // the clipboard is not asked for then.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

}  // namespace

void SystemClipboard::clear() {
    if (QClipboard* clipboard = systemClipboard()) clipboard->clear();
}

void SystemClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = systemClipboard()) clipboard->setText(text);
}

}  // namespace dustlark
