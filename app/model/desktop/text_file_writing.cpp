#include "app/model/desktop/text_file_writing.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

namespace dustlark {

std::optional<QString> writeTextFileAtomically(const std::filesystem::path& location, const QString& text) {
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(location.native())));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString description = file.errorString();
        file.cancelWriting();
        return description;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace dustlark
