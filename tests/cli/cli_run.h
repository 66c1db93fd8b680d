// Running grainpeek-cli inside a test: cli_main with captured standard output and error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"

struct CliRun {
    int status;
    std::string out, err;
};

// Runs cli_main with "grainpeek-cli" and `args`, without capturing anything.
inline int cli_main_args(const std::vector<std::string>& args) {
    std::vector<std::string> storage = {"grainpeek-cli"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return cli_main(int(storage.size()), argv.data());
}

// Runs cli_main with "grainpeek-cli" and `args`, capturing what it prints.
inline CliRun run_cli(const std::vector<std::string>& args) {
    std::vector<std::string> storage = {"grainpeek-cli"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = cli_main(int(storage.size()), argv.data());
    CliRun run{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return run;
}

// The CR LF lines of a window's clipboard text as the tool prints them (LF).
inline std::string lf_lines(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}
