// The platform-free halves of file_dialog (window/platform.h): reading a filter text and
// building the result text. Used by the GTK backend; kept apart so they are tested without a
// display.
#pragma once

#include <string>
#include <vector>

// One entry of a dialog's file-type list: its name ("*.png;*.bmp") and one glob pattern per
// extension that matches the extension in any mix of upper and lower case ("*.[pP][nN][gG]").
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// Reads a filter text: filters separated by ";", each a list of extensions separated by ",".
// Empty extensions are skipped, and filters left without any; null or "" gives no filters
// (every file is listed). Glob characters in an extension match only themselves.
std::vector<FileFilter> parse_file_filters(const char* filter);

// The result text of file_dialog for the chosen paths (full paths, at least one): a sequence
// of zero-terminated strings ending with an empty one. One path: the path. Several: the
// folder they share, then each path relative to it, in the given order (a path in a
// sub-folder keeps that part, "sub/a.png"). The folder is "/" when they share nothing else.
std::string file_dialog_result(const std::vector<std::string>& paths);
