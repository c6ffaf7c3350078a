#include "PropertyListLimits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

bool isContainerName(std::string_view text, std::size_t at, std::string_view name) {
    return text.compare(at, name.size(), name) == 0 &&
           (at + name.size() >= text.size() || !isNameChar(text[at + name.size()]));
}

// The length of a container's name starting at `at` ("array" or "dict"),
// 0 for any other name.
std::size_t containerNameAt(std::string_view text, std::size_t at) {
    if (isContainerName(text, at, "array"))
        return 5;
    if (isContainerName(text, at, "dict"))
        return 4;
    return 0;
}

std::size_t endAfter(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// Where markup that starts at `at` (a '<') ends, taken generously: when two
// readings of where it ends are possible, the farther one. Closing tags in
// there are not counted; that can only make a list look deeper than it is.
std::size_t markupEnd(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--"))
        return endAfter(text, at + 4, "-->");
    if (rest.starts_with("<![CDATA["))
        return endAfter(text, at + 9, "]]>");
    if (rest.starts_with("<?"))
        return endAfter(text, at + 2, "?>");
    const std::size_t plainEnd = endAfter(text, at + 1, ">");
    std::size_t end = plainEnd;
    if (rest.starts_with("<!")) {
        // A document type with an internal subset: to "]>", or past the
        // brackets, whichever is farther.
        const std::size_t bracket = text.find('[', at);
        if (bracket != std::string_view::npos && bracket < plainEnd) {
            end = std::max(end, endAfter(text, bracket, "]>"));
            int depth = 0;
            std::size_t i = bracket;
            for (; i < text.size(); ++i) {
                if (text[i] == '[')
                    ++depth;
                else if (text[i] == ']')
                    --depth;
                else if (text[i] == '>' && depth <= 0)
                    break;
            }
            end = std::max(end, std::min(i + 1, text.size()));
        }
        return end;
    }
    // A tag: past quoted attribute values too.
    char quote = 0;
    std::size_t i = at + 1;
    for (; i < text.size() && (quote || text[i] != '>'); ++i) {
        if (quote && text[i] == quote)
            quote = 0;
        else if (!quote && (text[i] == '"' || text[i] == '\''))
            quote = text[i];
    }
    return std::max(end, std::min(i + 1, text.size()));
}

// XML: the depth is bounded from above. Every "<array" and "<dict" counts
// as an opening, wherever it stands (in a comment, a CDATA section or an
// attribute as well), unless it is an empty "<array/>" or "<dict/>";
// closing tags count only outside comments, CDATA sections, processing
// instructions, the document type and other tags. So whatever libplist
// takes for markup, it never sees a deeper list than this scan does.
bool xmlFits(std::string_view text, const PropertyListLimits& limits) {
    std::size_t depth = 0;
    std::size_t nodes = 0;
    std::size_t skipUntil = 0;  // closing tags before this are in other markup
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        const bool closing = at + 1 < text.size() && text[at + 1] == '/';
        const std::size_t nameAt = at + (closing ? 2 : 1);
        const std::size_t container = containerNameAt(text, nameAt);
        if (closing) {
            if (at >= skipUntil) {
                if (container && depth > 0)
                    --depth;
                skipUntil = markupEnd(text, at);
            }
            continue;
        }
        if (nameAt < text.size() && isNameChar(text[nameAt]) && ++nodes > limits.maxNodes)
            return false;
        if (container && text.compare(nameAt + container, 2, "/>") != 0 &&
            ++depth > limits.maxDepth)
            return false;
        if (at >= skipUntil)
            skipUntil = markupEnd(text, at);
    }
    return true;
}

// Binary ("bplist00"): a trailer at the end gives the sizes of offsets and
// object references, the object count, the top object and the offset
// table; arrays, sets and dictionaries refer to their members by index.
class BinaryList {
  public:
    explicit BinaryList(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    bool fits(const PropertyListLimits& limits) {
        constexpr std::size_t kHeader = 8;
        constexpr std::size_t kTrailer = 32;
        if (bytes_.size() < kHeader + kTrailer)
            return true;  // too short to be one: the parser refuses it
        const std::size_t trailer = bytes_.size() - kTrailer;
        offsetSize_ = bytes_[trailer + 6];
        refSize_ = bytes_[trailer + 7];
        objects_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableAt_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || objects_ == 0 ||
            top >= objects_ || tableAt_ < kHeader || tableAt_ > trailer ||
            objects_ > (trailer - tableAt_) / offsetSize_)
            return false;

        // Depth-first over the references with an explicit stack, each
        // object taken once: its depth and the size of the tree it stands
        // for (a shared object counts once per use, as libplist copies it
        // per use) come from its members', so the work stays linear in the
        // file however often objects are shared. An object among its own
        // members is refused.
        state_.assign(objects_, kNew);
        treeSize_.assign(objects_, 0);
        depth_.assign(objects_, 0);
        path_.clear();
        if (!enter(top, limits))
            return false;
        while (!path_.empty()) {
            Frame& frame = path_.back();
            if (frame.next < frame.refs) {
                const std::uint64_t member = memberAt(frame, frame.next++);
                if (member >= objects_ || state_[member] == kOnPath)
                    return false;
                if (state_[member] == kNew && !enter(member, limits))
                    return false;
                continue;
            }
            std::uint64_t size = 1;
            std::uint64_t depth = 0;
            for (std::uint64_t i = 0; i < frame.refs; ++i) {
                const std::uint64_t member = memberAt(frame, i);
                size += treeSize_[member];
                depth = std::max<std::uint64_t>(depth, depth_[member]);
                if (size > limits.maxNodes)
                    return false;
            }
            // Counted from the top along the present path: a member done
            // before, by a shorter way, may lie deeper by this one.
            if (path_.size() - 1 + depth + 1 > limits.maxDepth)
                return false;
            treeSize_[frame.object] = size;
            depth_[frame.object] = depth + 1;
            state_[frame.object] = kDone;
            path_.pop_back();
        }
        return true;
    }

  private:
    static constexpr std::uint8_t kNew = 0;
    static constexpr std::uint8_t kOnPath = 1;
    static constexpr std::uint8_t kDone = 2;

    struct Frame {
        std::uint64_t object;
        std::uint64_t members;  // where its references start
        std::uint64_t refs;
        std::uint64_t next = 0;
    };

    std::uint64_t memberAt(const Frame& frame, std::uint64_t i) const {
        return bigEndian(frame.members + i * refSize_, refSize_);
    }

    // Takes up an object not seen before: a scalar is done at once, a
    // container goes on the path. False when the object lies outside the
    // file or the path grows deeper than allowed.
    bool enter(std::uint64_t object, const PropertyListLimits& limits) {
        constexpr std::size_t kHeader = 8;
        const std::uint64_t offset = bigEndian(tableAt_ + object * offsetSize_, offsetSize_);
        if (offset < kHeader || offset >= tableAt_)
            return false;
        const unsigned char marker = bytes_[offset];
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            treeSize_[object] = 1;
            state_[object] = kDone;
            return true;
        }
        std::uint64_t count = marker & 0x0F;
        std::uint64_t members = offset + 1;
        if (count == 0x0F && !readCount(members, count))
            return false;
        const std::uint64_t refs = kind == 0xD ? count * 2 : count;
        if (count > tableAt_ || refs > (tableAt_ - members) / refSize_)
            return false;
        if (path_.size() + 1 > limits.maxDepth)
            return false;
        state_[object] = kOnPath;
        path_.push_back(Frame{object, members, refs});
        return true;
    }

  private:
    std::uint64_t bigEndian(std::uint64_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width && at + i < bytes_.size(); ++i)
            value = (value << 8) | bytes_[at + i];
        return value;
    }

    // A count of 15 or more follows the marker as an integer object.
    bool readCount(std::uint64_t& at, std::uint64_t& count) const {
        if (at >= tableAt_ || (bytes_[at] >> 4) != 0x1)
            return false;
        const std::size_t width = std::size_t{1} << (bytes_[at] & 0x0F);
        if (width > 8 || at + 1 + width > tableAt_)
            return false;
        count = bigEndian(at + 1, width);
        at += 1 + width;
        return true;
    }

    std::span<const unsigned char> bytes_;
    std::vector<std::uint8_t> state_;
    std::vector<std::uint64_t> treeSize_;
    std::vector<std::uint64_t> depth_;
    std::vector<Frame> path_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t objects_ = 0;
    std::uint64_t tableAt_ = 0;
};

}  // namespace

bool fitsPropertyListLimits(std::span<const char> bytes, const PropertyListLimits& limits) {
    constexpr std::string_view kBinaryMagic = "bplist00";
    const std::string_view text(bytes.data(), bytes.size());
    if (text.starts_with(kBinaryMagic))
        return BinaryList(std::span<const unsigned char>(
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
            .fits(limits);
    return xmlFits(text, limits);
}

}  // namespace platform
