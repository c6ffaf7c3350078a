#pragma once

namespace platform {

// The root of every class that can be found by name at run time.
class NSObject {
  public:
    virtual ~NSObject() = default;
};

}  // namespace platform
