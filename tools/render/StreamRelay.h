#pragma once
// Hands a stream that cannot seek (a pipe, a FIFO, /dev/stdin) to the sound-file library as a pipe
// of its own, after the bytes already read from the stream's start: the header is read here first
// (its declared sample size checked), and the library reads a pipe as it reads standard input.
//
// A thread copies the bytes already read, then whatever the stream gives, into the pipe; it ends
// at the stream's end, when the reading end is closed, or when the relay is destroyed (it waits
// on poll, never in a read or a write, so the destructor's wait is short). SIGPIPE is blocked on
// that thread alone: a reader that stops early is an ordinary end there, never the process's.

#include <string>
#include <thread>

namespace halvo::tools {

class StreamRelay {
  public:
    // Takes the stream's descriptor. Throws std::system_error when no pipe or thread can be made
    // (the descriptor is closed then too).
    StreamRelay(int streamFd, std::string alreadyRead);
    // Stops the copy and waits for it; closes the stream and the writing end.
    ~StreamRelay();
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    // The pipe's reading end; the relay keeps it open until it is destroyed.
    int readEnd() const { return pipeRead; }

  private:
    void run() noexcept;
    bool writeAll(const char* bytes, std::size_t size) noexcept;

    int stream = -1;
    int pipeRead = -1;
    int pipeWrite = -1;
    int stopRead = -1;
    int stopWrite = -1;
    std::string pending;
    std::thread worker;
};

} // namespace halvo::tools
