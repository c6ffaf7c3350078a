/*
 * Builds throwaway network namespaces for tests by running iproute2 as child processes and by
 * entering namespaces on short-lived threads. The VethLink constructor makes two namespaces, joins
 * them with a veth pair and waits for both ends; ready_ records whether the whole chain worked,
 * and the destructor deletes both namespaces. The static helpers that take a namespace name need
 * one that exists under /run/netns. NamespaceSysfs uses runInNamespace to mount a sysfs that shows
 * such a namespace's links.
 */
#include "NetworkNamespace.h"

#include "ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace testing_support {

namespace {

constexpr std::uint16_t kExperimentalEtherType = 0x88B5;

// The process id keeps test processes apart, and the counter keeps links within one process apart.
// In process 1234 the first VethLink gets qbt1234n0a and qbt1234n1b.
std::string uniqueNamespaceName(const char* side) {
    static std::atomic<int> counter{0};
    return "qbt" + std::to_string(::getpid()) + "n" + std::to_string(counter++) + side;
}

// Closes a file descriptor with its owner.
class FileDescriptor {
  public:
    // A negative descriptor from a failed open is accepted and never closed, so callers test get()
    // afterwards.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

bool runProgram(const std::vector<std::string>& argv) {
    // The pointer list is built before fork, so the child only redirects its output and execs. The
    // pointers borrow from `argv`, and execvp needs the closing null.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child killed by a signal has no exit status and counts as failed, as does 127, which the
    // child returns when exec fails.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string VethLink::unavailableReason() {
    if (::geteuid() != 0)
        return "needs root to create network namespaces and veth devices";
    if (!runProgram({"ip", "-V"}))
        return "needs iproute2's ip program";
    return {};
}

VethLink::VethLink(std::string nearInterface)
    : nearInterface_(std::move(nearInterface)),
      nearNamespace_(uniqueNamespaceName("a")),
      farNamespace_(uniqueNamespaceName("b")) {
    // `all` covers interfaces already there and `default` those made later, so this has to run
    // before the veth pair is added.
    const auto quietIpv6 = [](const std::string& netns) {
        return runProgram({"ip", "netns", "exec", netns, "sysctl", "-qw",
                           "net.ipv6.conf.all.disable_ipv6=1"}) &&
               runProgram({"ip", "netns", "exec", netns, "sysctl", "-qw",
                           "net.ipv6.conf.default.disable_ipv6=1"});
    };
    // Later steps build on earlier ones, and `&&` stops at the first failure. Both ends are
    // brought up before either is waited for, because a veth end has no carrier until its peer is
    // up.
    ready_ = runProgram({"ip", "netns", "add", nearNamespace_}) &&
             runProgram({"ip", "netns", "add", farNamespace_}) && quietIpv6(nearNamespace_) &&
             quietIpv6(farNamespace_) &&
             runProgram({"ip", "-n", nearNamespace_, "link", "add", nearInterface_, "type", "veth",
                         "peer", "name", farInterface_, "netns", farNamespace_}) &&
             runProgram({"ip", "-n", nearNamespace_, "link", "set", nearInterface_, "up"}) &&
             runProgram({"ip", "-n", farNamespace_, "link", "set", farInterface_, "up"}) &&
             waitUntilUp(nearNamespace_, nearInterface_) &&
             waitUntilUp(farNamespace_, farInterface_);
}

// After a constructor that stopped half way, deleting a namespace that was never added just fails,
// and the result is ignored.
VethLink::~VethLink() {
    // Deleting a namespace removes the veth pair with it.
    runProgram({"ip", "netns", "del", nearNamespace_});
    runProgram({"ip", "netns", "del", farNamespace_});
}

// The kernel brings a link's carrier and its queue up a moment after
// `ip link set up` returns (its link watch runs later, up to a second on a
// busy machine).
bool VethLink::waitUntilUp(const std::string& netns, const std::string& interface) {
    // 300 tries with 10 ms pauses give about 3 seconds, plus the time the ip runs take.
    for (int attempt = 0; attempt < 300; ++attempt) {
        const auto shown =
            runProgramWithOutput({"ip", "-n", netns, "-o", "link", "show", "dev", interface});
        // The match is on the state field because the flags can list UP before the carrier is
        // there.
        if (shown.status == 0 && shown.output.find(" state UP ") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::uint64_t VethLink::namespaceInode(const std::string& netns) {
    struct stat info {};
    if (::stat(("/run/netns/" + netns).c_str(), &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_ino);
}

// setns moves only the calling thread, so a thread is used up instead of being moved back. Joining
// it lets `work` capture the caller's locals by reference. The result says that the namespace was
// entered, not that `work` succeeded, and an exception leaving `work` would end the process.
bool VethLink::runInNamespace(const std::string& netns, const std::function<void()>& work) {
    bool entered = false;
    std::thread worker([&] {
        const FileDescriptor handle(::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC));
        if (handle.get() < 0 || ::setns(handle.get(), CLONE_NEWNET) != 0)
            return;
        entered = true;
        work();
    });
    worker.join();
    return entered;
}

bool VethLink::ip(const std::string& netns, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ip", "-n", netns};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

std::optional<std::uint64_t> VethLink::kernelCounter(const std::string& netns,
                                                     const std::string& interface,
                                                     const std::string& counter) {
    // `ip netns exec` mounts the namespace's own /sys for the command.
    const auto result =
        runProgramWithOutput({"ip", "netns", "exec", netns, "cat",
                              "/sys/class/net/" + interface + "/statistics/" + counter});
    // from_chars stops at the newline after the digits, so 1500 and a newline gives 1500. Output
    // that doesn't start with a number gives an empty result.
    std::uint64_t value = 0;
    const char* end = result.output.data() + result.output.size();
    if (result.status != 0 || std::from_chars(result.output.data(), end, value).ec != std::errc())
        return std::nullopt;
    return value;
}

// Indexes belong to a namespace, so the lookup runs inside it. A failed entry looks the same as an
// unknown interface.
std::optional<int> VethLink::ifindexOf(const std::string& netns, const std::string& interface) {
    std::optional<int> index;
    runInNamespace(netns, [&] {
        if (const unsigned found = ::if_nametoindex(interface.c_str()); found != 0)
            index = static_cast<int>(found);
    });
    return index;
}

// True only when the frames all went out whole. A failed send stops the loop, but the frames
// before it stay sent.
bool VethLink::sendFrames(const std::string& netns,
                          const std::string& interface,
                          int count,
                          int frameBytes) {
    bool allSent = false;
    const bool entered = runInNamespace(netns, [&] {
        // Protocol 0: the socket only sends, it receives nothing.
        const FileDescriptor sock(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
        const unsigned index = ::if_nametoindex(interface.c_str());
        if (sock.get() < 0 || index == 0 || frameBytes < static_cast<int>(sizeof(ether_header)))
            return;

        // With frameBytes 60, the 14-byte header is followed by 46 bytes of 0x5a.
        std::vector<unsigned char> frame(static_cast<std::size_t>(frameBytes), 0x5a);
        ether_header header{};
        std::memset(header.ether_dhost, 0xff, ETH_ALEN);
        const unsigned char source[ETH_ALEN] = {0x02, 0x51, 0x42, 0x00, 0x00, 0x01};
        std::memcpy(header.ether_shost, source, ETH_ALEN);
        header.ether_type = htons(kExperimentalEtherType);
        std::memcpy(frame.data(), &header, sizeof header);

        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = static_cast<int>(index);
        address.sll_halen = ETH_ALEN;
        std::memset(address.sll_addr, 0xff, ETH_ALEN);

        for (int i = 0; i < count; ++i) {
            const ssize_t sent =
                ::sendto(sock.get(), frame.data(), frame.size(), 0,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address);
            if (sent != static_cast<ssize_t>(frame.size()))
                return;
        }
        allSent = true;
    });
    return entered && allSent;
}

NamespaceSysfs::NamespaceSysfs(const std::string& netns) {
    // mkdtemp writes the real name over the X's, hence the mutable string. On failure root_ stays
    // empty and the destructor has nothing to undo.
    std::string folder = (std::filesystem::temp_directory_path() / "quibbet-sysfs-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return;
    root_ = folder;
    // The kernel ties a sysfs to the network namespace of the thread that
    // mounts it.
    VethLink::runInNamespace(netns, [&] {
        // Only the network namespace differs on that thread. The mount namespace is still shared,
        // so the rest of the process sees the mount at root_ too.
        mounted_ = ::mount("sysfs", root_.c_str(), "sysfs",
                           MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    });
}

NamespaceSysfs::~NamespaceSysfs() {
    // The folder can't be removed while it is a mount point, so the unmount comes first.
    // MNT_DETACH takes the mount away even when a file in it is still open.
    if (mounted_)
        ::umount2(root_.c_str(), MNT_DETACH);
    if (!root_.empty())
        ::rmdir(root_.c_str());
}

}  // namespace testing_support
