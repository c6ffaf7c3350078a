#include "DefaultsDomain.h"

#include "foundation/DomainLock.h"
#include "foundation/PropertyList.h"
#include "foundation/TemporaryFile.h"
#include "foundation/UserDefaults.h"

namespace preferences {

namespace {

// A domain names a file in the preferences folder, never a path.
bool isPlainDomain(const std::string& domain) {
    return !domain.empty() && domain.front() != '.' && domain.find('/') == std::string::npos;
}

}  // namespace

DefaultsDomain::DefaultsDomain(const platform::DeviceRoot& root, const std::string& domain) {
    if (isPlainDomain(domain))
        file_ = platform::UserDefaults::fileForDomain(root, domain);
}

std::optional<PreferenceValue> DefaultsDomain::valueForKey(const std::string& key) const {
    if (file_.empty())
        return std::nullopt;
    const platform::PlistPtr dict = platform::readPropertyListDictionary(file_);
    return preferenceValueOf(platform::dictionaryValue(static_cast<plist_t>(dict.get()), key));
}

bool DefaultsDomain::setValue(const std::string& key,
                              const PreferenceValue& value,
                              const std::function<void()>& beforeRename) const {
    if (file_.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // Held from the read to the rename: another writer of this domain (the
    // window beside the command line) waits, then reads this change and
    // keeps it, instead of writing back the file it read before.
    const platform::DomainLock lock(file_);
    if (!lock.locked())
        return false;
    platform::PlistPtr dict = platform::readPropertyListDictionary(file_);
    if (!dict) {
        // A damaged file is replaced; a file that is merely absent is made.
        dict.reset(plist_new_dict());
    }
    plist_t node = nullptr;
    if (const bool* flag = std::get_if<bool>(&value))
        node = plist_new_bool(*flag ? 1 : 0);
    else if (const std::int64_t* number = std::get_if<std::int64_t>(&value))
        node = plist_new_uint(static_cast<std::uint64_t>(*number));
    else
        node = plist_new_string(std::get<std::string>(value).c_str());
    plist_dict_set_item(static_cast<plist_t>(dict.get()), key.c_str(), node);

    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(dict.get()), &raw, &length);
    const std::unique_ptr<char, void (*)(void*)> bytes(raw, std::free);
    if (!bytes)
        return false;
    // A symlink at the file's place is replaced by the new file (rename
    // never follows it), so nothing is ever written where it points.
    platform::TemporaryFile staging(file_);
    if (!staging.valid() || !staging.write(std::span<const char>(bytes.get(), length)) ||
        !staging.syncToDisk())
        return false;
    if (beforeRename)
        beforeRename();
    return staging.replace(file_);
}

}  // namespace preferences
