// An open file descriptor owned by one object: closed when the object ends.
#pragma once

#include <unistd.h>

namespace zorvane {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    /// The descriptor, or a negative number when the open failed.
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace zorvane
