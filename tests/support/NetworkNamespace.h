#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Runs a program with an argument vector (no shell); true on exit status 0.
bool runProgram(const std::vector<std::string>& argv);

// Two network namespaces of the test's own, joined by a veth link: the near
// side holds the interface under test (for instance "pdp_ip0"), the far side
// its peer. IPv6 is off in both, so the kernel sends nothing of its own and
// the link carries exactly the frames a test sends. Removed with the owner.
class VethLink {
  public:
    // Empty when the link can be made here; otherwise why not (not root, no
    // iproute2), for GTEST_SKIP.
    static std::string unavailableReason();

    explicit VethLink(std::string nearInterface);
    ~VethLink();
    VethLink(const VethLink&) = delete;
    VethLink& operator=(const VethLink&) = delete;

    bool ready() const { return ready_; }
    const std::string& nearNamespace() const { return nearNamespace_; }
    const std::string& farNamespace() const { return farNamespace_; }
    const std::string& nearInterface() const { return nearInterface_; }
    const std::string& farInterface() const { return farInterface_; }

    // Runs `work` on a thread that has entered the namespace; the caller's
    // own thread stays where it is.
    static bool runInNamespace(const std::string& netns, const std::function<void()>& work);

    // Sends `count` raw Ethernet frames of exactly `frameBytes` bytes (header
    // included) out of the interface from inside its namespace. No IP: the
    // frames carry a local experimental EtherType and go nowhere else.
    static bool sendFrames(const std::string& netns,
                           const std::string& interface,
                           int count,
                           int frameBytes);

    // Waits until the kernel has the interface up with its carrier (frames
    // sent before then are dropped uncounted); false when it never comes.
    static bool waitUntilUp(const std::string& netns, const std::string& interface);

    // The index of `interface` inside `netns`; empty when it has none.
    static std::optional<int> ifindexOf(const std::string& netns, const std::string& interface);

    // Runs `ip -n NETNS ARGS...`; true on success.
    static bool ip(const std::string& netns, const std::vector<std::string>& args);

    // The kernel's own 64-bit counter COUNTER ("rx_bytes", "tx_bytes") of
    // the interface, from /sys/class/net/IF/statistics inside the namespace.
    static std::optional<std::uint64_t> kernelCounter(const std::string& netns,
                                                      const std::string& interface,
                                                      const std::string& counter);

    // The namespace's identity: the inode of its /run/netns entry, which the
    // kernel's /proc/PID/ns/net of each of its threads shares; 0 when gone.
    static std::uint64_t namespaceInode(const std::string& netns);

  private:
    std::string nearInterface_;
    std::string farInterface_ = "qbpeer0";
    std::string nearNamespace_;
    std::string farNamespace_;
    bool ready_ = false;
};

// A sysfs mounted for a namespace of the test's own, in a temporary folder,
// unmounted with the owner: the test process's /sys shows the links of its
// own namespace, while a sysfs mounted from inside another shows that one's.
class NamespaceSysfs {
  public:
    explicit NamespaceSysfs(const std::string& netns);
    ~NamespaceSysfs();
    NamespaceSysfs(const NamespaceSysfs&) = delete;
    NamespaceSysfs& operator=(const NamespaceSysfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
    bool mounted_ = false;
};

}  // namespace testing_support
