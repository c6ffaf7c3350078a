#pragma once

#include <cstdint>
#include <string>

#include "network/HardwareAddress.h"

namespace platform {

// One network link of a namespace, as rtnetlink describes it.
struct LinkInfo {
    int ifindex = 0;
    std::string name;
    // The kernel's 64-bit totals since the link was made (IFLA_STATS64).
    // A link moved between namespaces keeps them.
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    // The link this one sits on (IFLA_LINK), 0 for none. When the lower
    // link lives in another namespace (a veth peer, a tunnel's underlay),
    // `lowerIsElsewhere` is set and the index means nothing here.
    int lowerIfindex = 0;
    bool lowerIsElsewhere = false;
    // The bond, bridge or VRF it is enslaved to (IFLA_MASTER), 0 for none.
    int masterIfindex = 0;
    // RFC 2863 operational state (IF_OPER_UP …), IF_OPER_UNKNOWN when absent.
    std::uint8_t operState = 0;
    // The present link-layer address (IFLA_ADDRESS); empty for a link
    // without one (a raw-IP modem link, a tun device). Loopback's is zeros.
    HardwareAddress address{};
    // The address burnt into the hardware (IFLA_PERM_ADDRESS, kernels 5.6
    // and later): it survives renames, moves and address changes, and
    // comes back with the device. Empty when the kernel gives none, as for
    // every virtual link (their addresses are random or set).
    HardwareAddress permanentAddress{};
    // The driver's kind of link (IFLA_INFO_KIND: "veth", "bridge", "wwan" …);
    // empty for a link without one (a physical device, loopback).
    std::string kind{};
    // What the kernel's device model calls the device (DEVTYPE in its
    // sysfs uevent: "wwan" for a modem's link, "bridge", "vlan" …); empty
    // when it has none or its entry could not be read.
    std::string deviceType{};
};

}  // namespace platform
