// The JSON documents grainpeek-cli prints with --json: one writer that puts in the commas,
// the quotes and the escapes, so that every command's document is valid JSON (RFC 8259)
// whatever bytes its names hold.
//
// Layout: the elements of the document's arrays (the document itself, or a member of the
// document's object) stand one a line, indented by two spaces inside the object, with the
// "]" on a line of its own; everything deeper stands on its element's line
// ("{"offset": 4096, "also": ["ia4", "i4"]}"). The document ends with a line end. Text values are bytes (file names may hold any): valid UTF-8 is kept as it is,
// and the rest escaped (see json_quote).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// `bytes` as a JSON string, quotes included. '"' and '\' are escaped, control characters
// (0x00 to 0x1F and 0x7F) written \n, \t, \r, \b, \f or \u00XX; valid UTF-8 sequences are
// kept as they are; every other byte XY (one not part of valid UTF-8: a stray continuation,
// an overlong form, a surrogate, a cut sequence) is written \uDCXY, the lone low surrogate
// that Python's os.fsdecode and "surrogateescape" give such a byte, so that os.fsencode of the
// parsed text gives the original bytes back.
std::string json_quote(std::string_view bytes);

// Builds one document in `text`. Inside an object every value has a key; inside an array
// (or for the document itself) the key is null. Calls must nest: each begin_ has its end_.
struct JsonWriter {
    std::string text;

    void begin_object(const char* key = nullptr);
    void end_object();
    void begin_array(const char* key = nullptr);
    void end_array();
    void string(const char* key, std::string_view value);
    void number(const char* key, uint64_t value);
    void number(const char* key, double value);  // shortest form that reads back the same; null when not finite
    void number(const char* key, float value);   // as a float: 0.93f is 0.93
    void boolean(const char* key, bool value);
    void null(const char* key);
    // string() of a name that may be absent: null for a null pointer.
    void string_or_null(const char* key, const char* value);
    // number() of an offset that may be absent: null for a null pointer.
    void number_or_null(const char* key, const uint32_t* value);

    // The finished document, with its line end.
    std::string finish() const { return text + "\n"; }

private:
    struct Level {
        bool array;
        bool empty = true;
    };
    std::vector<Level> levels;
    void start(const char* key);  // the comma, the line and indent of an element, the key
    void end(char close);
};

// The head every document of grainpeek-cli starts with: begins the document's object and
// writes "file" (the path as given) and "byte_order" ("z64", "v64", "n64", or null for a
// file that is no ROM image). The caller adds its array and ends the object.
enum class RomOrder : uint8_t;
void cli_json_head(JsonWriter& json, const char* path, RomOrder order);
