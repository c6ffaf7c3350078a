/*
 * Gives tests a throwaway device folder and a chosen time zone, each undone by a destructor, and
 * turns local wall-clock fields into epoch seconds. localSecs() uses the zone in force when it is
 * called, so a ScopedTimeZone must be alive by then. TZ belongs to the whole process, so such
 * guards have to nest.
 */
#include "TestDeviceRoot.h"

#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "StagedRoot.h"

namespace testing_support {

namespace {

std::filesystem::path makeTemporaryFolder() {
    // mkdtemp writes the final name over the six X in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "quibbet-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary device root");
    return pattern;
}

}  // namespace

TestDeviceRoot::TestDeviceRoot(bool withStagedSystem) : device_(makeTemporaryFolder()) {
    if (withStagedSystem) {
        const auto staged = stagedRoot() / "System";
        std::filesystem::copy(staged, device_.root() / "System",
                              std::filesystem::copy_options::recursive);
    }
}

TestDeviceRoot::~TestDeviceRoot() {
    // The overloads that take an error code do not throw, which would end the program from within
    // a destructor.
    std::error_code ignored;
    // Tests may take write rights away; give them back so removal works.
    std::filesystem::permissions(device_.root(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(device_.root(), ignored);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    // The value is copied because setenv may invalidate the pointer. The flag tells an unset TZ
    // from an empty one.
    if (const char* current = std::getenv("TZ")) {
        hadZone_ = true;
        previous_ = current;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (hadZone_)
        ::setenv("TZ", previous_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

double localSecs(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // With -1 mktime decides from the zone's rules whether daylight saving applies.
    fields.tm_isdst = -1;
    return static_cast<double>(std::mktime(&fields));
}

}  // namespace testing_support
