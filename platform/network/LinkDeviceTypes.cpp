/*
 * Finds a network link's device type in its sysfs uevent file and remembers it by index and name
 * together. fill() asks typeOf() for each link, which reads the file only for a pair not yet
 * known, and then drops the pairs no longer in the list. knownTypeOf() answers from memory alone.
 * A failed read is not remembered, so the next typeOf() tries again.
 */
#include "network/LinkDeviceTypes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "foundation/UniqueFd.h"

namespace platform {

namespace {

// A uevent file is a few short KEY=VALUE lines.
constexpr std::size_t kUeventBytes = 4096;

// The lookups return references, so their empty answer needs an object that outlives the call.
const std::string& noDeviceType() {
    static const std::string none;
    return none;
}

// A link name as the kernel allows it is one path component; anything else
// would lead the read out of the link's own folder.
bool isOneComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link only as the last path component; the link's folder may
    // still be one.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file)
        return std::nullopt;
    std::string text(kUeventBytes, '\0');
    std::size_t filled = 0;
    // One read may return less than the whole file, so this goes on to its end or until the buffer
    // is full; anything past that is cut off.
    while (filled < text.size()) {
        const ssize_t length = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return std::nullopt;
        if (length == 0)
            break;
        filled += static_cast<std::size_t>(length);
    }
    text.resize(filled);
    return text;
}

}  // namespace

std::optional<std::string> readLinkDeviceType(const std::filesystem::path& sysfsRoot,
                                              const std::string& name,
                                              int ifindex) {
    if (!isOneComponent(name))
        return std::nullopt;
    const auto text = readSmallFile(sysfsRoot / "class" / "net" / name / "uevent");
    if (!text)
        return std::nullopt;
    std::string deviceType;
    bool sameLink = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.starts_with("DEVTYPE=")) {
            deviceType = line.substr(8);
        } else if (line.starts_with("IFINDEX=")) {
            const std::string_view digits = line.substr(8);
            int index = 0;
            const auto parsed =
                std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // The name may meanwhile belong to another link, so the file counts only if its whole
            // number equals ifindex: "IFINDEX=12" does not match 1.
            sameLink = parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() &&
                       index == ifindex;
        }
    }
    if (!sameLink)
        return std::nullopt;
    // Empty here means the link was read and names no type, which typeOf() remembers, unlike
    // nullopt.
    return deviceType;
}

const std::string& LinkDeviceTypes::typeOf(int ifindex, const std::string& name) {
    const auto key = std::make_pair(ifindex, name);
    if (const auto found = known_.find(key); found != known_.end())
        return found->second;
    ++reads_;
    auto read = readLinkDeviceType(sysfsRoot_, name, ifindex);
    if (!read)
        return noDeviceType();
    return known_.emplace(key, std::move(*read)).first->second;
}

const std::string& LinkDeviceTypes::knownTypeOf(int ifindex, const std::string& name) const {
    const auto found = known_.find(std::make_pair(ifindex, name));
    return found == known_.end() ? noDeviceType() : found->second;
}

void LinkDeviceTypes::fill(std::vector<LinkInfo>& links) {
    for (LinkInfo& link : links)
        link.deviceType = typeOf(link.ifindex, link.name);
    std::erase_if(known_, [&](const auto& entry) {
        return std::none_of(links.begin(), links.end(), [&](const LinkInfo& link) {
            return link.ifindex == entry.first.first && link.name == entry.first.second;
        });
    });
}

void LinkDeviceTypes::forget(int ifindex) {
    // The empty name sorts before all others, so this lands on the index's first entry, and its
    // entries follow one another.
    auto entry = known_.lower_bound({ifindex, std::string()});
    while (entry != known_.end() && entry->first.first == ifindex)
        entry = known_.erase(entry);
}

}  // namespace platform
