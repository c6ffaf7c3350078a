#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quibbet::stats {

// Where a report's text goes: written out in pieces as it is made, so a
// long history never waits whole in memory. Remembers the first failure
// (a full disk, a closed pipe).
class OutputSink {
  public:
    explicit OutputSink(std::FILE* file) : file_(file) {}
    ~OutputSink() { flush(); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    OutputSink& operator<<(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kFlushBytes)
            flush();
        return *this;
    }
    // Writes what is held; false once anything failed to be written.
    bool flush();
    bool ok() const { return ok_; }

  private:
    static constexpr std::size_t kFlushBytes = 64 * 1024;
    std::FILE* file_;
    std::string buffer_;
    bool ok_ = true;
};

}  // namespace quibbet::stats
