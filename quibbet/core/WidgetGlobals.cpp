/*
 * Defines the widget's height, exported under its plain C name.
 */
#include "core/WidgetGlobals.h"

extern "C" {
__attribute__((visibility("default"))) float VIEW_HEIGHT = 85.0f;
}
