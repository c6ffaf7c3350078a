#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quibbet::stats {

// The quoting rules of the output formats, each for text from outside
// (localised titles may hold any character).
namespace TextEscaping {

// A JSON string literal, quotes included (RFC 8259).
std::string jsonString(std::string_view text);
// A number for JSON: the shortest text that reads back as the same float;
// null for a value JSON cannot hold (not a number, infinite).
std::string jsonNumber(float value);
std::string jsonNumber(double value);
std::string jsonNumber(const std::optional<double>& value);
// A CSV field: quoted, inner quotes doubled, when it holds a comma, a
// quote or a line break (RFC 4180).
std::string csvField(std::string_view text);
// Pango markup, which waybar reads in its texts: & < > " ' as entities.
std::string markup(std::string_view text);
// A Prometheus label value: backslash, quote and line feed escaped.
std::string prometheusLabel(std::string_view text);
// Characters on screen of UTF-8 text (code points), for column alignment.
std::size_t displayWidth(std::string_view text);

}  // namespace TextEscaping

}  // namespace quibbet::stats
