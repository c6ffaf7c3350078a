/*
 * Checks the process-wide class registry in its two roles: creating objects by class name through
 * registered factories, and holding shared instances by name. Both tests work on the same registry
 * object, so they use names of their own.
 */
#include <gtest/gtest.h>

#include "foundation/ClassRegistry.h"

namespace {

using platform::ClassRegistry;

// Keeps the string it was made with, which lets a test see what the factory received.
class Widget : public platform::NSObject {
  public:
    explicit Widget(std::string root) : root(std::move(root)) {}
    std::string root;
};

TEST(ClassRegistry, createsObjectsByNameWithTheProcessEnvironment) {
    auto& registry = ClassRegistry::shared();
    ASSERT_TRUE(registry.registerClass("TestWidget", [](const platform::ProcessEnvironment& env) {
        return std::make_shared<Widget>(env.root.root().string());
    }));
    // A name already taken is refused, and the object created below still comes from the first
    // factory.
    EXPECT_FALSE(registry.registerClass("TestWidget", nullptr)) << "the first registration stays";

    const platform::ProcessEnvironment environment{platform::DeviceRoot("/tmp/r"), nullptr,
                                                   nullptr};
    auto object = std::dynamic_pointer_cast<Widget>(registry.create("TestWidget", environment));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->root, "/tmp/r");
    EXPECT_EQ(registry.create("NoSuchClass", environment), nullptr);
}

TEST(ClassRegistry, keepsSharedInstancesByName) {
    auto& registry = ClassRegistry::shared();
    EXPECT_EQ(registry.sharedInstance("TestHost"), nullptr);
    auto host = std::make_shared<Widget>("host");
    registry.setSharedInstance("TestHost", host);
    EXPECT_EQ(registry.sharedInstance("TestHost"), host);
    // Removal also drops the registry's hold on the object, which would otherwise last beyond this
    // test.
    registry.removeSharedInstance("TestHost");
    EXPECT_EQ(registry.sharedInstance("TestHost"), nullptr);
}

}  // namespace
