#pragma once

// The widget's height in points: 85.0 at first, and 85.0 or 45.0 (the
// compact layout) from each placeholder build on. The root view, the panel
// and the pages take their height from it; `viewHeight` reports it.
extern "C" float VIEW_HEIGHT;
