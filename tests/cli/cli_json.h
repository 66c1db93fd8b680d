// Reading grainpeek-cli's JSON documents in a test with a real parser: python3's json module.
#pragma once

#include <string>

#include "tests/testing/test_support.h"

#ifndef _WIN32
// Why the documents cannot be parsed here (python3 cannot be run), for GTEST_SKIP; or null.
inline const char* json_parser_missing() {
    if (run_command("command -v python3 >/dev/null 2>&1").status == 0) return nullptr;
    return "python3 is not installed: the JSON documents are not parsed";
}

// `text` parsed as one JSON document by python3's json module, strictly: the bytes must be
// UTF-8, nothing but white space may follow the document, NaN and Infinity and a key given
// twice in one object are refused. Returns the document dumped again with sorted keys and
// ASCII escapes (json.dumps(..., sort_keys=True): ", " and ": " between items, "\u00e4" for
// a non-ASCII character, "\udcff" for a lone surrogate), or "parse error: ..." when it does
// not parse. With `python`, the output of that code instead, run with the parsed document
// in `doc` (and `struct` imported). A test calls json_parser_missing first.
inline std::string json_canonical(const std::string& text, const std::string& python = "") {
    TempDir dir;
    write_text(dir.file("doc.json"), text);
    write_text(dir.file("parse.py"),
               "import json, struct, sys\n"
               "def pairs(items):\n"
               "    keys = [k for k, _ in items]\n"
               "    if len(keys) != len(set(keys)): raise ValueError('a key given twice')\n"
               "    return dict(items)\n"
               "def constant(name): raise ValueError('not JSON: ' + name)\n"
               "try:\n"
               "    text = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
               "    doc = json.loads(text, object_pairs_hook=pairs, parse_constant=constant)\n"
               "except Exception as error:\n"
               "    print('parse error:', error)\n"
               "    sys.exit(0)\n" +
                   (python.empty() ? std::string("print(json.dumps(doc, sort_keys=True))\n") : python));
    const CommandResult run =
        run_command("python3 " + shell_quote(dir.file("parse.py")) + " " + shell_quote(dir.file("doc.json")));
    if (run.status != 0) return "python3 failed: " + run.out;
    std::string out = run.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}
#endif
