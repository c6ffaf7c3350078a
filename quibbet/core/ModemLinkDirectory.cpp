/*
 * Turns the telephony library's table of links into usage keys, link names and SIM records. The
 * constructor looks up the read function, refresh copies its answer into links_, and the other
 * methods work from that copy alone, so they are as current as the last refresh. Without the
 * function, refresh does nothing and links_ stays empty.
 */
#include "core/ModemLinkDirectory.h"

#include <algorithm>
#include <cstring>

namespace quibbet {

namespace {

// A field filled to its last byte has no terminator, so the search for one stops at the field's
// size.
std::string textOf(const char* field, std::size_t size) {
    return std::string(field, ::strnlen(field, size));
}

}  // namespace

ModemLinkDirectory::ModemLinkDirectory(const platform::DeviceRoot& root) {
    library_.emplace(root.resolve(telephony::kTelephonyLibraryPath),
                     platform::NativeLibrary::Options{platform::NativeLibrary::kPlugin,
                                                      platform::NativeLibrary::kLazy});
    read_ = library_->function<telephony::CTGetModemLinksFunction>(telephony::kCTGetModemLinksSymbol);
    if (!read_) {
        library_.reset();
        return;
    }
    answer_.resize(kMostLinks);
    links_.reserve(kMostLinks);
}

void ModemLinkDirectory::refresh(bool linksChanged) {
    if (!read_)
        return;
    // A change of the links may be a modem's new bearer or port: ask again
    // (once; while the answer is unknown the library backs off itself).
    readAgainDue_ = readAgainDue_ || linksChanged;
    const int count =
        read_(answer_.data(), kMostLinks, readAgainDue_ ? telephony::kCTModemLinksReadAgain : 0u);
    if (count < 0) {
        links_.clear();  // not known now: every link is "unknown" meanwhile
        return;
    }
    // Cleared only after an answer: a failed read returns above with the request still due, and
    // the next refresh repeats it.
    readAgainDue_ = false;
    // The count is cut to the room given: 70 would copy 64 entries instead of running past the end
    // of answer_.
    links_.assign(answer_.begin(), answer_.begin() + std::min(count, kMostLinks));
}

UsageKey ModemLinkDirectory::keyFor(const std::string& link) const {
    for (const CTModemLink& each : links_) {
        if (textOf(each.interfaceName, sizeof each.interfaceName) == link)
            return UsageKey{link, textOf(each.simKey, sizeof each.simKey), each.roaming != 0};
    }
    return UsageKey{link, {}, false};
}

std::vector<std::string> ModemLinkDirectory::modemLinks() const {
    std::vector<std::string> names;
    for (const CTModemLink& each : links_) {
        if (each.bearerConnected)
            names.push_back(textOf(each.interfaceName, sizeof each.interfaceName));
    }
    return names;
}

std::vector<SimRecord> ModemLinkDirectory::sims() const {
    std::vector<SimRecord> sims;
    for (const CTModemLink& each : links_) {
        SimRecord sim{textOf(each.simKey, sizeof each.simKey),
                      textOf(each.operatorName, sizeof each.operatorName),
                      textOf(each.simLastDigits, sizeof each.simLastDigits), 0};
        // Links that share a SIM give one record, taken from the first of them; a link without a
        // SIM key gives none.
        if (sim.key.empty() ||
            std::any_of(sims.begin(), sims.end(), [&](const auto& known) { return known.key == sim.key; }))
            continue;
        sims.push_back(std::move(sim));
    }
    return sims;
}

}  // namespace quibbet
