#include "VirtualDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testing_support {

std::string VirtualDisplay::unavailableReason() {
    if (!std::filesystem::exists("/usr/bin/Xvfb"))
        return "needs Xvfb";
    if (!std::filesystem::exists("/usr/bin/xdotool"))
        return "needs xdotool";
    return {};
}

namespace {

// The display number Xvfb wrote to `file` (a line of digits only among its
// messages), or empty while there is none.
std::string displayNumberIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos && !in.eof())
            return line;
    return {};
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // Xvfb picks a free display itself and says which (-displayfd): tests
    // that run side by side never share a server, one of which might go
    // away under the other. It never resets (-noreset): the xdotool calls
    // that look for a window come and go, and a server whose last client
    // left resets under a program that is still connecting.
    static int made = 0;
    const auto numberFile =
        std::filesystem::temp_directory_path() /
        ("quibbet-xvfb-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
    std::filesystem::remove(numberFile);
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp", "-noreset"},
        std::vector<std::pair<std::string, std::string>>{}, true, -1, numberFile.string());
    std::string number;
    for (int waited = 0; waited < 10000 && number.empty() && server_->running(); waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        number = displayNumberIn(numberFile);
    }
    std::filesystem::remove(numberFile);
    if (number.empty())
        return;
    name_ = ":" + number;
    if (Display* display = XOpenDisplay(name_.c_str())) {
        XCloseDisplay(display);
        ready_ = true;
    }
}

VirtualDisplay::~VirtualDisplay() = default;

ProgramResult VirtualDisplay::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgramWithOutput(argv, {{"DISPLAY", name_}});
}

std::string VirtualDisplay::waitForWindow(const std::string& title, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        if (found.status == 0 && !found.output.empty())
            return found.output.substr(0, found.output.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

graphics::SurfacePtr VirtualDisplay::screenshot() const {
    Display* display = XOpenDisplay(name_.c_str());
    if (!display)
        return nullptr;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image =
        XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    graphics::SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height));
    if (image) {
        cairo_surface_flush(surface.get());
        unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
                *out = 0xff000000u | static_cast<std::uint32_t>(pixel & 0xffffff);
            }
        cairo_surface_mark_dirty(surface.get());
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return surface;
}

}  // namespace testing_support
