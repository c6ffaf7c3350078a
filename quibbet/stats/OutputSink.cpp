/*
 * Empties the held text to the file, and after the first failure drops it unwritten instead.
 */
#include "stats/OutputSink.h"

namespace quibbet::stats {

bool OutputSink::flush() {
    if (ok_ && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        ok_ = false;
    buffer_.clear();
    if (ok_ && std::fflush(file_) != 0)
        ok_ = false;
    return ok_;
}

}  // namespace quibbet::stats
