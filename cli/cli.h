// grainpeek-cli: the texture engine from the command line.
//
//   grainpeek-cli export FILE --codec C --size WxH [--offset N] [--palette-offset N]
//                        [--palette-file P] [--eof 00|ff] -o OUT.png
//
// Numbers are decimal or 0x-hexadecimal. Errors are one line on standard error naming the
// problem; nothing is written on failure.
#pragma once

// Exit statuses.
inline constexpr int cli_ok = 0;
inline constexpr int cli_not_found = 1;  // a search that found nothing
inline constexpr int cli_error = 2;      // bad arguments, unreadable or unwritable files

// Runs the tool with the process's arguments (argv[0] is the program name) and returns its
// exit status. Writes results to standard output and errors to standard error. Installs
// its own message-box backend for the duration of the call.
int cli_main(int argc, char** argv);
