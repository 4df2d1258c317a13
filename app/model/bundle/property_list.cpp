/*
 * Parses an XML property list in one forward pass into nested Qt values. read() checks the outer
 * element and hands the single value inside it to readValue, which calls the dictionary and array
 * readers, and these call it back for each nested value. They all move the same stream reader, so
 * each must leave it on the end element of what it has read, where its caller carries on. A
 * failure at any depth is passed up as nothing, so a partly read list is not returned.
 */
#include "app/model/bundle/property_list.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QXmlStreamReader>

namespace dustlark::PropertyList {

namespace {

// Reads the element the reader stands on (a start element) up to and
// including its end element. Nothing for anything that is not a value.
std::optional<QVariant> readValue(QXmlStreamReader& reader);

// Takes keys and values in pairs until the dictionary's own end element. When a key is repeated
// the last value wins, because insert replaces the earlier one.
std::optional<QVariant> readDictionaryElement(QXmlStreamReader& reader) {
    QVariantMap dictionary;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key")) return std::nullopt;
        const QString key = reader.readElementText();
        // The second call steps from the end of the key to the start of its value. It is false
        // when the dictionary closes there, so a key without a value fails the whole list.
        if (reader.hasError() || !reader.readNextStartElement()) return std::nullopt;
        std::optional<QVariant> value = readValue(reader);
        if (!value) return std::nullopt;
        dictionary.insert(key, *value);
    }
    if (reader.hasError()) return std::nullopt;
    return QVariant(dictionary);
}

std::optional<QVariant> readArrayElement(QXmlStreamReader& reader) {
    QVariantList array;
    while (reader.readNextStartElement()) {
        std::optional<QVariant> value = readValue(reader);
        if (!value) return std::nullopt;
        array.append(*value);
    }
    // The loop ends the same way at the closing tag and on malformed XML; only the error flag
    // tells them apart.
    if (reader.hasError()) return std::nullopt;
    return QVariant(array);
}

std::optional<QVariant> readValue(QXmlStreamReader& reader) {
    const QStringView name = reader.name();
    if (name == QLatin1String("dict")) return readDictionaryElement(reader);
    if (name == QLatin1String("array")) return readArrayElement(reader);
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        // Decided before the reader moves on, because name is only a view of the reader's current
        // text.
        const bool value = name == QLatin1String("true");
        reader.skipCurrentElement();
        if (reader.hasError()) return std::nullopt;
        return QVariant(value);
    }

    // Copied for the same reason: readElementText below advances the reader.
    const QString kind = name.toString();
    // A child element inside a plain value is an error here, so an unknown element fails either at
    // this point or at the final return.
    const QString content = reader.readElementText();
    if (reader.hasError()) return std::nullopt;
    if (kind == QLatin1String("string")) return QVariant(content);
    if (kind == QLatin1String("integer")) {
        bool ok = false;
        // Decimal only, with surrounding blanks dropped: " 27 " gives 27, while "2.5", "0x1B" and
        // an empty text fail.
        const qint64 value = content.trimmed().toLongLong(&ok);
        if (!ok) return std::nullopt;
        return QVariant(value);
    }
    if (kind == QLatin1String("real")) {
        bool ok = false;
        const double value = content.trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
        return QVariant(value);
    }
    if (kind == QLatin1String("date")) {
        const QDateTime value = QDateTime::fromString(content.trimmed(), Qt::ISODate);
        if (!value.isValid()) return std::nullopt;
        return QVariant(value);
    }
    if (kind == QLatin1String("data")) {
        const auto decoded =
            QByteArray::fromBase64Encoding(content.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return QVariant(*decoded);
    }
    return std::nullopt;
}

}  // namespace

std::optional<QVariant> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return read(file);
}

std::optional<QVariant> read(QIODevice& device) {
    QXmlStreamReader reader(&device);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist")) return std::nullopt;
    // A plist element with no value inside gives nothing.
    if (!reader.readNextStartElement()) return std::nullopt;
    std::optional<QVariant> root = readValue(reader);
    if (!root) return std::nullopt;
    // Nothing but the closing tag may follow the one root value.
    if (reader.readNextStartElement() || reader.hasError()) return std::nullopt;
    while (!reader.atEnd()) reader.readNext();
    // Reading on to the end also catches malformed content after the closing plist tag.
    if (reader.hasError()) return std::nullopt;
    return root;
}

QVariantMap readDictionary(const QString& path) {
    const std::optional<QVariant> root = read(path);
    if (!root || root->typeId() != QMetaType::QVariantMap) return {};
    return root->toMap();
}

std::optional<QString> text(const QVariantMap& dictionary, const QString& key) {
    const auto found = dictionary.constFind(key);
    // The stored type is compared because toString would convert other kinds too: an integer 27
    // gives nothing, not "27".
    if (found == dictionary.constEnd() || found->typeId() != QMetaType::QString) return std::nullopt;
    return found->toString();
}

}  // namespace dustlark::PropertyList
