/*
 * Writes a view tree as JSON text through json-glib. dumpViewTree owns the builder and lets
 * dumpView fill it recursively, one object per view, hidden ones included; the finished tree then
 * goes through a generator to become a string. JsonDumpWriter lends the same builder to each
 * view's dumpProperties, so what a class adds lands in the object that is open at that moment.
 */
#include "ViewDump.h"

#include <json-glib/json-glib.h>

#include <cmath>
#include <memory>

#include "View.h"

namespace ui {

namespace {

// Lets unique_ptr give back GObject references.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Borrows the builder, which must outlive it and have an object open, since each call adds a
// member name and then its value.
class JsonDumpWriter final : public DumpWriter {
  public:
    explicit JsonDumpWriter(JsonBuilder* builder) : builder_(builder) {}
    void addString(const char* key, const std::string& value) override {
        json_builder_set_member_name(builder_, key);
        json_builder_add_string_value(builder_, value.c_str());
    }
    void addNumber(const char* key, double value) override {
        json_builder_set_member_name(builder_, key);
        addDouble(value);
    }
    void addNumbers(const char* key, const std::vector<double>& values) override {
        json_builder_set_member_name(builder_, key);
        json_builder_begin_array(builder_);
        for (double value : values)
            addDouble(value);
        json_builder_end_array(builder_);
    }
    void addNull(const char* key) override {
        json_builder_set_member_name(builder_, key);
        json_builder_add_null_value(builder_);
    }

  private:
    // Whole numbers as integers (frames read as [0, 0, 316, 85]); JSON has
    // no NaN, so a number that is none is written as null.
    void addDouble(double value) {
        // The 1e15 limit keeps the cast well inside gint64 and in the range where a double holds
        // whole numbers exactly. So 316.0 is written as 316, while 0.5 and 1e15 stay doubles.
        if (!std::isfinite(value))
            json_builder_add_null_value(builder_);
        else if (value == std::trunc(value) && std::fabs(value) < 1e15)
            json_builder_add_int_value(builder_, static_cast<gint64>(value));
        else
            json_builder_add_double_value(builder_, value);
    }
    JsonBuilder* builder_;
};

void dumpView(const View& view, JsonBuilder* builder) {
    JsonDumpWriter writer(builder);
    json_builder_begin_object(builder);
    writer.addString("class", view.className());
    if (!view.name().empty())
        writer.addString("name", view.name());
    const Rect frame = view.frame();
    writer.addNumbers("frame", {frame.x, frame.y, frame.width, frame.height});
    // DumpWriter has no call for booleans or integers, so these two go to the builder directly.
    json_builder_set_member_name(builder, "hidden");
    json_builder_add_boolean_value(builder, view.isHidden());
    json_builder_set_member_name(builder, "autoresizingMask");
    json_builder_add_int_value(builder, view.autoresizingMask());
    // Must run while this view's object is open and before "subviews" begins, or the members would
    // end up elsewhere.
    view.dumpProperties(writer);
    json_builder_set_member_name(builder, "subviews");
    json_builder_begin_array(builder);
    for (const auto& child : view.subviews())
        dumpView(*child, builder);
    json_builder_end_array(builder);
    json_builder_end_object(builder);
}

}  // namespace

std::string dumpViewTree(const View& root, bool pretty) {
    const std::unique_ptr<JsonBuilder, ObjectUnref> builder(json_builder_new());
    dumpView(root, builder.get());
    // The builder hands over a reference of its own here, hence the json_node_unref below once the
    // text has been made.
    JsonNode* tree = json_builder_get_root(builder.get());
    const std::unique_ptr<JsonGenerator, ObjectUnref> generator(json_generator_new());
    json_generator_set_root(generator.get(), tree);
    json_generator_set_pretty(generator.get(), pretty);
    gchar* text = json_generator_to_data(generator.get(), nullptr);
    std::string result = text ? text : "";
    g_free(text);
    json_node_unref(tree);
    return result;
}

}  // namespace ui
