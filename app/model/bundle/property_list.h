// Reading XML property lists (the bundle's Info dictionary and the agent's
// service description) into Qt values. Only what the application reads is
// understood: dictionaries, arrays, texts, integers, reals, booleans, dates
// and data.
#pragma once

#include <QIODevice>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace dustlark::PropertyList {

// The root value of the list in the file: a dictionary becomes a QVariantMap,
// an array a QVariantList, a text a QString, an integer a qint64, a real a
// double, a boolean a bool, a date a QDateTime and data a QByteArray. Nothing
// when the file cannot be read or is not a well-formed property list.
std::optional<QVariant> read(const QString& path);
// The same for the list that `device`, open for reading, yields.
std::optional<QVariant> read(QIODevice& device);

// The root dictionary of the list in the file; empty when the file cannot be
// read, is not a property list or its root is not a dictionary.
QVariantMap readDictionary(const QString& path);

// The value under `key` when it is a text; nothing for a missing key or a
// value of any other kind.
std::optional<QString> text(const QVariantMap& dictionary, const QString& key);

}  // namespace dustlark::PropertyList
