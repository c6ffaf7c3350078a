// Builds a SQLite database from a schema file: the template database that
// ships in the widget bundle.
//
//   make-template-db SCHEMA.sql OUTPUT.sqlite

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The widget replaces any database below this size, so the template must reach it.
constexpr std::uintmax_t kSmallestUsableDatabaseBytes = 500;

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

int fail(const std::string& message) {
    std::fprintf(stderr, "make-template-db: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-template-db SCHEMA.sql OUTPUT.sqlite\n");
        return 2;
    }
    const std::filesystem::path schemaPath = argv[1];
    const std::filesystem::path outputPath = argv[2];

    std::ifstream schemaFile(schemaPath);
    if (!schemaFile)
        return fail("cannot read " + schemaPath.string());
    std::stringstream schema;
    schema << schemaFile.rdbuf();

    // Build beside the output and move into place, so that a failed run never
    // leaves a half-made template for the build to stage.
    const std::filesystem::path staging = outputPath.string() + ".new";
    std::error_code ignored;
    std::filesystem::remove(staging, ignored);
    {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open(staging.c_str(), &raw);
        std::unique_ptr<sqlite3, Closer> db(raw);
        if (opened != SQLITE_OK)
            return fail("cannot create " + staging.string());
        char* error = nullptr;
        if (sqlite3_exec(db.get(), schema.str().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            std::filesystem::remove(staging, ignored);
            return fail(schemaPath.string() + ": " + message);
        }
    }
    const auto size = std::filesystem::file_size(staging, ignored);
    if (ignored || size < kSmallestUsableDatabaseBytes) {
        std::filesystem::remove(staging, ignored);
        return fail("the template is smaller than " + std::to_string(kSmallestUsableDatabaseBytes) +
                    " bytes");
    }
    std::filesystem::rename(staging, outputPath, ignored);
    if (ignored)
        return fail("cannot move the template to " + outputPath.string());
    return 0;
}
