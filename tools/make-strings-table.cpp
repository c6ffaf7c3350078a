// Turns a strings source ("key" = "value"; lines, /* */ and // comments,
// \" \\ \n escapes) into the property-list table the widget reads.
//
//   make-strings-table SOURCE.strings OUTPUT/Localizable.strings

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Parses key and value entries into a libplist dictionary and writes that out as XML. Reader walks
// one in-memory copy of the source, and its methods share and advance the position in it. main
// asks for key, equals sign, value and semicolon in that order and stops at the first mismatch,
// before the output is opened, so a syntax error leaves an existing output file as it was.
struct Reader {
    std::string text;
    std::size_t at = 0;
    int line = 1;

    void skipSpaceAndComments() {
        while (at < text.size()) {
            if (text[at] == '\n') {
                ++line;
                ++at;
            } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
                ++at;
            } else if (text.compare(at, 2, "//") == 0) {
                while (at < text.size() && text[at] != '\n')
                    ++at;
            } else if (text.compare(at, 2, "/*") == 0) {
                const auto end = text.find("*/", at + 2);
                for (std::size_t i = at; i < std::min(end, text.size()); ++i)
                    line += text[i] == '\n';
                at = end == std::string::npos ? text.size() : end + 2;
            } else {
                return;
            }
        }
    }
    // Skips no leading space, unlike expect, so callers do that first. On false, out may be
    // unchanged or hold partial text.
    bool quoted(std::string& out) {
        if (at >= text.size() || text[at] != '"')
            return false;
        ++at;
        out.clear();
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            // Consuming the escaped character here keeps \" from ending the string.
            if (c == '\\' && at < text.size()) {
                const char escaped = text[at++];
                c = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
            out.push_back(c);
        }
        if (at >= text.size())
            return false;
        ++at;
        return true;
    }
    bool expect(char c) {
        skipSpaceAndComments();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-strings-table SOURCE.strings OUTPUT.strings\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "make-strings-table: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    Reader reader{buffer.str()};

    std::unique_ptr<void, void (*)(void*)> table(plist_new_dict(), [](void* p) { plist_free(p); });
    // Skipping before the test keeps trailing space or comments from being taken for another
    // entry.
    for (reader.skipSpaceAndComments(); reader.at < reader.text.size();
         reader.skipSpaceAndComments()) {
        std::string key, value;
        if (!reader.quoted(key) || !reader.expect('=') ||
            (reader.skipSpaceAndComments(), !reader.quoted(value)) || !reader.expect(';')) {
            std::fprintf(stderr, "%s:%d: expected \"key\" = \"value\";\n", argv[1], reader.line);
            return 1;
        }
        // The dictionary takes ownership of the new node, and a repeated key replaces the earlier
        // value.
        plist_dict_set_item(table.get(), key.c_str(), plist_new_string(value.c_str()));
    }

    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(table.get(), &xml, &length);
    const std::filesystem::path output = argv[2];
    std::error_code error;
    // A bare file name has an empty parent; the error code overload avoids a throw.
    std::filesystem::create_directories(output.parent_path(), error);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(xml, length);
    std::free(xml);
    if (!out) {
        std::fprintf(stderr, "make-strings-table: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
