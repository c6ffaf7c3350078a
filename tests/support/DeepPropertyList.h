#pragma once

// Hostile property lists, as a damaged disk or a malicious user could leave
// them: nested far deeper than any real list, or (binary) with objects that
// refer to one another so many times over that the tree they describe is
// far larger than the file. Each is a dictionary that would otherwise give
// "MonthlyLimit" 1000, so a reader that took it in would show that limit.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// XML: the limit, then `levels` arrays, each inside the one before.
inline std::string deeplyNestedXml(std::size_t levels) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
        "<key>MonthlyLimit</key><integer>1000</integer><key>Deep</key>";
    xml.reserve(xml.size() + levels * 15 + 40);
    for (std::size_t i = 0; i < levels; ++i)
        xml += "<array>";
    for (std::size_t i = 0; i < levels; ++i)
        xml += "</array>";
    xml += "</dict>\n</plist>\n";
    return xml;
}

// Builds a "bplist00" file from its objects; references are 4 bytes wide.
class BinaryListWriter {
  public:
    std::uint32_t add(std::string object) {
        objects_.push_back(std::move(object));
        return static_cast<std::uint32_t>(objects_.size() - 1);
    }
    static std::string ascii(const std::string& text) {  // fewer than 15 characters
        return std::string(1, static_cast<char>(0x50 | text.size())) + text;
    }
    static std::string integer(std::uint64_t value) { return "\x13" + bigEndian(value, 8); }
    static std::string array(const std::vector<std::uint32_t>& members) {
        return container(0xA0, members.size(), members);
    }
    static std::string dictionary(const std::vector<std::uint32_t>& keys,
                                  const std::vector<std::uint32_t>& values) {
        std::vector<std::uint32_t> refs = keys;
        refs.insert(refs.end(), values.begin(), values.end());
        return container(0xD0, keys.size(), refs);
    }
    // Object 0 is the top.
    std::string bytes() const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& object : objects_) {
            offsets.push_back(out.size());
            out += object;
        }
        const std::uint64_t table = out.size();
        for (std::uint64_t offset : offsets)
            out += bigEndian(offset, 8);
        out += std::string(6, '\0');
        out += '\x08';  // offset size
        out += '\x04';  // reference size
        out += bigEndian(objects_.size(), 8);
        out += bigEndian(0, 8);
        out += bigEndian(table, 8);
        return out;
    }

  private:
    static std::string bigEndian(std::uint64_t value, int width) {
        std::string out(static_cast<std::size_t>(width), '\0');
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
        return out;
    }
    static std::string container(unsigned marker,
                                 std::size_t count,
                                 const std::vector<std::uint32_t>& refs) {
        std::string out;
        if (count < 15) {
            out += static_cast<char>(marker | count);
        } else {
            out += static_cast<char>(marker | 0x0F);
            out += '\x12';
            out += bigEndian(count, 4);
        }
        for (std::uint32_t ref : refs)
            out += bigEndian(ref, 4);
        return out;
    }
    std::vector<std::string> objects_;
};

// Binary: {MonthlyLimit: 1000, Deep: `levels` arrays, each inside the one
// before}. With `refsPerLevel` 2 every array holds the next one twice: a
// file of a few hundred bytes describing a tree of 2^levels arrays.
inline std::string deeplyNestedBinary(std::size_t levels, std::size_t refsPerLevel = 1) {
    // Objects: 0 the top, 1-3 the limit's key and value and the deep key,
    // then the arrays from the outermost in.
    constexpr std::uint32_t kFirstArray = 4;
    BinaryListWriter list;
    list.add(BinaryListWriter::dictionary({1, 3}, {2, levels ? kFirstArray : 2}));
    list.add(BinaryListWriter::ascii("MonthlyLimit"));
    list.add(BinaryListWriter::integer(1000));
    list.add(BinaryListWriter::ascii("Deep"));
    for (std::size_t i = 0; i < levels; ++i) {
        const auto next = static_cast<std::uint32_t>(kFirstArray + i + 1);
        list.add(i + 1 == levels
                     ? BinaryListWriter::array({})
                     : BinaryListWriter::array(std::vector<std::uint32_t>(refsPerLevel, next)));
    }
    return list.bytes();
}

}  // namespace testing_support
