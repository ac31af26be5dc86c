#include "tools/render/StreamRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace halvo::tools {

namespace {

void closeIfOpen(int& fd) noexcept {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Waits until fd is ready for events or the stop pipe is readable; false for the stop (or an error).
bool waitFor(int fd, short events, int stopFd) noexcept {
    for (;;) {
        pollfd watched[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[1].revents != 0)
            return false;
        return watched[0].revents != 0;
    }
}

} // namespace

StreamRelay::StreamRelay(int streamFd, std::string alreadyRead)
    : stream(streamFd), pending(std::move(alreadyRead)) {
    int data[2] = {-1, -1};
    int stop[2] = {-1, -1};
    if (::pipe2(data, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int& fd : data)
            closeIfOpen(fd);
        closeIfOpen(stream);
        throw std::system_error(error, std::generic_category(), "no pipe for the input");
    }
    pipeRead = data[0];
    pipeWrite = data[1];
    stopRead = stop[0];
    stopWrite = stop[1];
    // The writing end never blocks: the thread waits for room on poll, where a stop reaches it.
    ::fcntl(pipeWrite, F_SETFL, ::fcntl(pipeWrite, F_GETFL) | O_NONBLOCK);
    try {
        worker = std::thread([this] { run(); });
    } catch (...) {
        for (int* fd : {&stream, &pipeRead, &pipeWrite, &stopRead, &stopWrite})
            closeIfOpen(*fd);
        throw;
    }
}

StreamRelay::~StreamRelay() {
    const char stop = 1;
    static_cast<void>(::write(stopWrite, &stop, 1));
    worker.join();
    for (int* fd : {&stream, &pipeRead, &pipeWrite, &stopRead, &stopWrite})
        closeIfOpen(*fd);
}

bool StreamRelay::writeAll(const char* bytes, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(pipeWrite, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            if (!waitFor(pipeWrite, POLLOUT, stopRead))
                return false;
        } else if (!(written < 0 && errno == EINTR)) {
            return false; // EPIPE: the reader is done
        }
    }
    return true;
}

void StreamRelay::run() noexcept {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    if (writeAll(pending.data(), pending.size())) {
        char buffer[65536];
        while (waitFor(stream, POLLIN, stopRead)) {
            const ssize_t got = ::read(stream, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0 || !writeAll(buffer, static_cast<std::size_t>(got)))
                break;
        }
    }
    // The reader sees the end of the stream.
    closeIfOpen(pipeWrite);
}

} // namespace halvo::tools
