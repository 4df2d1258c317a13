// Owns one open file descriptor and closes it when it goes out of scope.
// Closing leaves errno as it was, so that an error read just before stands.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace dustlark {

class UniqueFileDescriptor {
public:
    UniqueFileDescriptor() = default;
    explicit UniqueFileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~UniqueFileDescriptor() { reset(); }

    UniqueFileDescriptor(const UniqueFileDescriptor&) = delete;
    UniqueFileDescriptor& operator=(const UniqueFileDescriptor&) = delete;
    UniqueFileDescriptor(UniqueFileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    UniqueFileDescriptor& operator=(UniqueFileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }

    int release() { return std::exchange(descriptor_, -1); }
    void reset(int descriptor = -1) {
        if (descriptor_ >= 0) {
            const int saved = errno;
            ::close(descriptor_);
            errno = saved;
        }
        descriptor_ = descriptor;
    }

private:
    int descriptor_ = -1;
};

}  // namespace dustlark
