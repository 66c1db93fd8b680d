// grainpeek-cli: the texture engine from the command line. Each command runs the window's
// own code, so its results are the window's byte for byte:
//
//   export FILE --codec C --size WxH [--offset N] [--palette-offset N] [--palette-file P]
//          [--eof 00|ff] -o OUT.png                          the viewer's "Export PNG"
//   export-palette FILE [--palette-offset N] [--palette-file P] [--colors N] [--eof 00|ff]
//          -o OUT.png                                        the palette preview's export
//   import FILE PNG --codec C [--offset N] [--palette-offset N] [--palette-file P]
//          [--colors N] [--palette-override] [--alpha-color MODE] [--eof 00|ff] -o OUT
//          [--palette-out P2]                                "Import PNG", then the save
//   import-palette FILE PNG [--palette-offset N] [--colors N] [--eof 00|ff] -o OUT
//   convert PNG... --codec C [--alpha-color MODE] [--alpha-color-max N] -o OUT
//          [--notes NOTES]                                   "New File from PNGs"
//   search FILE PNG [--codec auto|all|C] [--all] [--palette-file P] [--block B | --deep]
//                                                            the Texture Search
//   blocks FILE                                              the compressed blocks
//
// export, export-palette, import, import-palette and search take --block B to work inside
// the compressed block at byte B (export and import also --palette-block PB); import and
// import-palette write a ROM image in its own byte order with its checksum recomputed
// (--keep-checksum leaves it). Every command answers --help and --version before "--".
// Numbers are decimal or 0x-hexadecimal. Errors are one line on standard error naming the
// problem ("grainpeek-cli: COMMAND: ...", a file's error ending with the system's reason);
// output files are replaced whole or not at all, none is left changed on a failure, and two
// outputs naming one file are refused. The commands live in cli/command_*.cpp, what they share
// in cli/commands.h.
#pragma once

// Exit statuses.
inline constexpr int cli_ok = 0;
inline constexpr int cli_not_found = 1;  // a search that found nothing, a file without blocks
inline constexpr int cli_error = 2;      // bad arguments, unreadable or unwritable files,
                                         // out of memory

// Runs the tool with the process's arguments (argv[0] is the program name) and returns its
// exit status. Writes results to standard output (on Windows in binary mode for the duration
// of the call, so lines end in LF) and errors to standard error. Installs
// its own message-box backend and fatal report for the duration of the call (a fatal error,
// such as running out of memory, prints its error line and ends the process with status 2),
// and the out-of-memory handler (sys/memory.h) for good.
int cli_main(int argc, char** argv);
