/*
 * Serves a byte array through QIODevice, moving position_ forward with each read and never back.
 */
#include "app/model/feedback/single_send_body.h"

#include <algorithm>
#include <cstring>

namespace dustlark {

SingleSendBody::SingleSendBody(QByteArray bytes, QObject* parent) : QIODevice(parent), bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 SingleSendBody::bytesAvailable() const { return bytes_.size() - position_ + QIODevice::bytesAvailable(); }

qint64 SingleSendBody::readData(char* data, qint64 maximumSize) {
    const qint64 count = std::min<qint64>(maximumSize, bytes_.size() - position_);
    // Tells a request for no bytes (0) from the end of the body (-1). With 10 bytes held, reads of
    // 8 return 8, then 2, then -1.
    if (count <= 0) return position_ < bytes_.size() ? 0 : -1;
    std::memcpy(data, bytes_.constData() + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
}

qint64 SingleSendBody::writeData(const char*, qint64) { return -1; }

}  // namespace dustlark
