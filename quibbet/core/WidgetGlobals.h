#pragma once

// The widget's height in points, 85.0 or 45.0 in the compact layout. The
// host reads it from the plug-in; the layout sets it.
extern "C" float VIEW_HEIGHT;
