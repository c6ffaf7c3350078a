// Any bytes as the pane's row list: the controller loads what it can.

#include "FuzzRoot.h"
#include "quibbetprefsController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& root = fuzzing::fuzzRoot();
    const auto bundle = root.resolve("/System/Library/PreferenceBundles/fuzz.bundle");
    // The list is on disk before the controller exists, so it finds this input whenever it reads
    // the file.
    fuzzing::writeInput(bundle / "quibbetprefs.plist", data, size);
    quibbetprefs::quibbetprefsController controller(bundle);
    if (const auto rows = controller.specifiers()) {
        for (const auto& row : *rows) {
            std::string why;
            // Each text is tried on each row whatever its kind; only a value the row accepts is
            // turned back into text.
            for (const char* text : {"1", "on", "31", "-7", "x"})
                if (auto value = row->valueFromText(text, why))
                    row->textOf(*value);
            if (row->defaultValue)
                row->textOf(*row->defaultValue);
        }
    }
    return 0;
}
