#pragma once

#include <string>
#include <vector>

namespace ui {

class View;

// What a view adds to its entry in a dump, beside class, frame, hidden,
// autoresizing mask and subviews.
class DumpWriter {
  public:
    virtual ~DumpWriter() = default;
    virtual void addString(const char* key, const std::string& value) = 0;
    virtual void addNumber(const char* key, double value) = 0;
    virtual void addNumbers(const char* key, const std::vector<double>& values) = 0;
    virtual void addNull(const char* key) = 0;
};

// The view tree as JSON, one object per view:
// {"class": "DataTrackerView", "name": "monthCard", "frame": [x, y, w, h],
//  "hidden": false, "autoresizingMask": 2, "subviews": [...]} plus what
// each class adds; "name" only for a view that has one.
std::string dumpViewTree(const View& root, bool pretty = true);

}  // namespace ui
