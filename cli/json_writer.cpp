#include "cli/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "rom/rom.h"

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (2 to 4 bytes; an ASCII byte is
// not asked about), or 0 when it is none: the ranges of RFC 3629, so no overlong form, no
// surrogate and nothing past U+10FFFF.
size_t utf8_sequence(std::string_view s) {
    const auto at = [&](size_t i) { return i < s.size() ? uint8_t(s[i]) : uint8_t(0); };
    const auto in = [](uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; };
    const uint8_t b0 = at(0), b1 = at(1);
    const bool c2 = in(at(2), 0x80, 0xBF), c3 = in(at(3), 0x80, 0xBF);
    if (in(b0, 0xC2, 0xDF)) return in(b1, 0x80, 0xBF) ? 2 : 0;
    if (b0 == 0xE0) return in(b1, 0xA0, 0xBF) && c2 ? 3 : 0;
    if (b0 == 0xED) return in(b1, 0x80, 0x9F) && c2 ? 3 : 0;
    if (in(b0, 0xE1, 0xEF)) return in(b1, 0x80, 0xBF) && c2 ? 3 : 0;
    if (b0 == 0xF0) return in(b1, 0x90, 0xBF) && c2 && c3 ? 4 : 0;
    if (b0 == 0xF4) return in(b1, 0x80, 0x8F) && c2 && c3 ? 4 : 0;
    if (in(b0, 0xF1, 0xF3)) return in(b1, 0x80, 0xBF) && c2 && c3 ? 4 : 0;
    return 0;
}

}  // namespace

std::string json_quote(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = uint8_t(bytes[i]);
        char escape[8];
        if (b >= 0x80) {
            if (const size_t n = utf8_sequence(bytes.substr(i))) {
                out.append(bytes.substr(i, n));
                i += n;
                continue;
            }
            std::snprintf(escape, sizeof escape, "\\udc%02x", b);
            out += escape;
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\b') {
            out += "\\b";
        } else if (b == '\f') {
            out += "\\f";
        } else if (b < 0x20 || b == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += char(b);
        }
        i++;
    }
    out += '"';
    return out;
}

void JsonWriter::start(const char* key) {
    if (!levels.empty()) {
        Level& level = levels.back();
        if (!level.empty) text += ",";
        if (level.array && levels.size() <= 2) {
            text += '\n';
            text.append(2 * (levels.size() - 1), ' ');
        } else if (!level.empty) {
            text += " ";
        }
        level.empty = false;
    }
    if (key) text += json_quote(key) + ": ";
}

void JsonWriter::end(char close) {
    const Level level = levels.back();
    const bool lines = level.array && !level.empty && levels.size() <= 2;
    levels.pop_back();
    if (lines) {
        text += '\n';
        text.append(levels.empty() ? 0 : 2 * (levels.size() - 1), ' ');
    }
    text += close;
}

void JsonWriter::begin_object(const char* key) {
    start(key);
    text += "{";
    levels.push_back({false});
}

void JsonWriter::end_object() { end('}'); }

void JsonWriter::begin_array(const char* key) {
    start(key);
    text += "[";
    levels.push_back({true});
}

void JsonWriter::end_array() { end(']'); }

void JsonWriter::string(const char* key, std::string_view value) {
    start(key);
    text += json_quote(value);
}

void JsonWriter::number(const char* key, uint64_t value) {
    start(key);
    text += std::to_string(value);
}

namespace {

// The shortest digits that read back as `value` in its own type; null when it is not finite.
template <class Real>
void append_real(std::string& text, Real value) {
    if (!std::isfinite(value)) {
        text += "null";
        return;
    }
    char digits[32];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

}  // namespace

void JsonWriter::number(const char* key, double value) {
    start(key);
    append_real(text, value);
}

void JsonWriter::number(const char* key, float value) {
    start(key);
    append_real(text, value);
}

void JsonWriter::boolean(const char* key, bool value) {
    start(key);
    text += value ? "true" : "false";
}

void JsonWriter::null(const char* key) {
    start(key);
    text += "null";
}

void JsonWriter::string_or_null(const char* key, const char* value) {
    if (value)
        string(key, value);
    else
        null(key);
}

void JsonWriter::number_or_null(const char* key, const uint32_t* value) {
    if (value)
        number(key, uint64_t(*value));
    else
        null(key);
}

void cli_json_head(JsonWriter& json, const char* path, RomOrder order) {
    json.begin_object();
    json.string("file", path);
    const char* name = rom_order_name(order);
    json.string_or_null("byte_order", name ? name + 1 : nullptr);  // without the dot
}
