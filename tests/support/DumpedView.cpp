/*
 * Turns the JSON text of a view tree into a tree of plain values that tests can search.
 * parseViewDump hands the root node to readView, which copies one object's fields and calls itself
 * for the entries of `subviews`, with numbers reading the number lists. Strings are copied, so the
 * result doesn't need the parser once it is built.
 */
#include "DumpedView.h"

#include <json-glib/json-glib.h>

#include <memory>
#include <stdexcept>

namespace testing_support {

namespace {

// A missing key and a null value both come back as an empty vector, so callers can't tell them
// from an empty list.
std::vector<double> numbers(JsonObject* object, const char* key) {
    std::vector<double> values;
    if (!json_object_has_member(object, key))
        return values;
    JsonArray* array = json_object_get_array_member(object, key);
    for (guint i = 0; array && i < json_array_get_length(array); ++i)
        values.push_back(json_array_get_double_element(array, i));
    return values;
}

DumpedView readView(JsonNode* node) {
    if (!JSON_NODE_HOLDS_OBJECT(node))
        throw std::runtime_error("a view entry is not an object");
    JsonObject* object = json_node_get_object(node);
    DumpedView view;
    view.className = json_object_get_string_member(object, "class");
    if (json_object_has_member(object, "name"))
        view.name = json_object_get_string_member(object, "name");
    view.frame = numbers(object, "frame");
    view.hidden = json_object_get_boolean_member(object, "hidden");
    view.autoresizingMask =
        static_cast<int>(json_object_get_int_member(object, "autoresizingMask"));
    if (json_object_has_member(object, "text"))
        view.text = json_object_get_string_member(object, "text");
    if (json_object_has_member(object, "progress") &&
        !json_object_get_null_member(object, "progress"))
        view.progress = json_object_get_double_member(object, "progress");
    if (json_object_has_member(object, "risen") && !json_object_get_null_member(object, "risen"))
        view.risen = json_object_get_double_member(object, "risen");
    // Three cases stay apart: no key leaves hasImageKey false, a null sets it with `image` empty,
    // and a string sets both.
    if (json_object_has_member(object, "image")) {
        view.hasImageKey = true;
        if (!json_object_get_null_member(object, "image"))
            view.image = json_object_get_string_member(object, "image");
    }
    view.contentSize = numbers(object, "contentSize");
    view.contentOffset = numbers(object, "contentOffset");
    JsonArray* children = json_object_get_array_member(object, "subviews");
    for (guint i = 0; children && i < json_array_get_length(children); ++i)
        view.subviews.push_back(readView(json_array_get_element(children, i)));
    return view;
}

}  // namespace

// Checks itself before its children, so a match deep inside the first child wins over the second
// child itself. An empty `wanted` matches the first view without a name. The pointer refers into
// this tree and is good only as long as the tree is.
const DumpedView* DumpedView::findNamed(std::string_view wanted) const {
    if (name == wanted)
        return this;
    for (const auto& child : subviews)
        if (const DumpedView* found = child.findNamed(wanted))
            return found;
    return nullptr;
}

const DumpedView& DumpedView::findByName(std::string_view wanted) const {
    if (const DumpedView* found = findNamed(wanted))
        return *found;
    throw std::out_of_range("no view named " + std::string(wanted) + " in the dump");
}

DumpedView parseViewDump(const std::string& json) {
    // The parser owns the nodes that readView walks, and is released only after the result is
    // built.
    std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser(json_parser_new(),
                                                                  &g_object_unref);
    if (!json_parser_load_from_data(parser.get(), json.c_str(), static_cast<gssize>(json.size()),
                                    nullptr))
        throw std::runtime_error("not JSON");
    return readView(json_parser_get_root(parser.get()));
}

}  // namespace testing_support
