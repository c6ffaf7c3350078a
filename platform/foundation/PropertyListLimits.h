#pragma once

#include <cstddef>
#include <span>

namespace platform {

// How deep and how large a property list may be before libplist builds a
// tree of it. libplist parses, copies and frees its trees recursively: a
// list nested a few hundred thousand levels deep overflows the stack, and a
// binary list whose objects refer to one another many times over makes it
// build a tree far larger than the file. No settings file, defaults file,
// bundle description or string table comes near these bounds.
struct PropertyListLimits {
    std::size_t maxDepth = 256;     // containers inside containers
    std::size_t maxNodes = 100000;  // values in the tree, each shared one counted per use
};

// Whether the XML or binary property list in `bytes` stays within `limits`,
// found by a scan of the bytes alone, with no recursion and work bounded by
// the file's size and the limits. A binary list whose tables point outside
// the file fails too (libplist would refuse it anyway). Bytes that are no
// property list at all pass: the parser refuses them itself.
bool fitsPropertyListLimits(std::span<const char> bytes, const PropertyListLimits& limits = {});

}  // namespace platform
