/*
 * Converts between plain strings and the lists a file dialog works with: a filter text becomes
 * named glob patterns, and the chosen paths become one text of 0-terminated parts closed by an
 * extra 0.
 */
#include "window/dialog_text.h"

#include <cstring>

// "png" -> "*.[pP][nN][gG]"; characters that globs treat specially are put in brackets.
static std::string case_blind_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (lower != upper) {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
        } else if (std::strchr("*?[]\\", c)) {
            pattern += std::string("[") + c + "]";
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// A comma separates extensions and a semicolon separates filters: "png,jpg;bmp" gives one filter
// named "*.png;*.jpg" and one named "*.bmp". Empty extensions are skipped, and a filter left
// without patterns is dropped.
std::vector<FileFilter> parse_file_filters(const char* filter) {
    std::vector<FileFilter> filters;
    if (!filter) return filters;
    FileFilter current;
    std::string extension;
    auto end_extension = [&] {
        if (!extension.empty()) {
            current.name += (current.name.empty() ? "*." : ";*.") + extension;
            current.patterns.push_back(case_blind_pattern(extension));
        }
        extension.clear();
    };
    auto end_filter = [&] {
        end_extension();
        if (!current.patterns.empty()) filters.push_back(current);
        current = FileFilter{};
    };
    for (const char* p = filter; *p; p++) {
        if (*p == ';') end_filter();
        else if (*p == ',') end_extension();
        else extension += *p;
    }
    // The last filter has no semicolon after it, so it is closed here.
    end_filter();
    return filters;
}

static std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when `path` lies inside `folder` ("/a" holds "/a/b", not "/ab").
static bool inside(const std::string& path, const std::string& folder) {
    // The root already ends in its slash, so the general test would look for a second one.
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// One path is stored whole. Several are stored as their deepest common folder, then each path
// relative to it: "/a/b/x" and "/a/c/y" give "/a", "b/x", "c/y". Without a common folder the first
// part is empty and the paths stay whole. No paths give a single 0.
std::string file_dialog_result(const std::vector<std::string>& paths) {
    std::string text;
    if (paths.size() == 1) {
        text = paths[0];
        text.push_back('\0');
    } else if (!paths.empty()) {
        std::string folder = folder_of(paths[0]);
        // The root is its own parent in folder_of, so it is replaced by "" to let the loop end.
        for (const std::string& path : paths)
            while (!folder.empty() && !inside(path, folder)) folder = folder == "/" ? "" : folder_of(folder);
        text = folder;
        text.push_back('\0');
        size_t skip = folder == "/" ? 1 : folder.size() + 1;
        for (const std::string& path : paths) {
            text += path.substr(folder.empty() ? 0 : skip);
            text.push_back('\0');
        }
    }
    text.push_back('\0');
    return text;
}
