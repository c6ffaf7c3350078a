#pragma once

#include <chrono>
#include <filesystem>

namespace platform {

// Serialises the read-modify-write of a defaults domain's file between
// processes: an advisory lock (flock) on the file ".NAME.plist.lock" beside
// "NAME.plist", held from before the file is read until the new version has
// been renamed into place. Two writers of different keys then both keep
// their change. The lock file is never the domain file itself, because that
// one is replaced by every write.
//
// Waits at most `patience` for another writer to finish, so that a process
// holding the lock for good cannot hang its rivals; locked() tells.
class DomainLock {
  public:
    explicit DomainLock(const std::filesystem::path& domainFile,
                        std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~DomainLock();
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;

    bool locked() const { return fd_ >= 0; }

    static std::filesystem::path lockFileFor(const std::filesystem::path& domainFile);

  private:
    int fd_ = -1;
};

}  // namespace platform
