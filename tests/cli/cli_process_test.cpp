// The real grainpeek-cli in a child process, where the outcome depends on the process:
// outputs and inputs that are not plain files (FIFOs, devices, symbolic links, standard
// output as a pipe), files and folders the user cannot write to (the tool then runs as the
// unprivileged user "nobody" when the tests run as root, who may write anything), and a
// lowered memory limit (docs/bad-input.md).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sys/png.h"
#include "tests/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

struct ToolRun {
    int status = -1;   // exit status; 128 + signal when killed; -1 when it hung and was killed
    std::string out, err;
};

struct ToolOptions {
    rlim_t address_space = 0;  // RLIMIT_AS for the tool, 0 for none
    bool unprivileged = false; // run as "nobody" when the tests run as root
};

// The tool under test: the build's, or the one GP_CLI names (to try another build).
const char* tool_path() {
    const char* other = std::getenv("GP_CLI");
    return other && *other ? other : GP_CLI_PATH;
}

// Runs grainpeek-cli with `args`, standard output and error read through pipes. A tool that
// has not ended after a minute has hung: it is killed and the run says so (status -1).
ToolRun run_tool(const std::vector<std::string>& args, const ToolOptions& options = {}) {
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        // The pipes become the user's own, as a shell's would be (/dev/stdout reopens them).
        if (options.unprivileged && ::geteuid() == 0 &&
            (::fchown(1, nobody, nobody) != 0 || ::fchown(2, nobody, nobody) != 0 || ::setgroups(0, nullptr) != 0 ||
             ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(120);
        if (options.address_space) {
            rlimit limit{options.address_space, options.address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(121);
        }
        const char* tool = tool_path();
        std::vector<char*> argv = {const_cast<char*>(tool)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool, argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ToolRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    bool hung = false;
    for (int open_pipes = 2; open_pipes > 0;) {
        if (std::chrono::steady_clock::now() > deadline) {
            hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (::poll(fds, 2, 1000) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[4096];
            ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                (i == 0 ? run.out : run.err).append(chunk, size_t(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                open_pipes--;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    if (hung)
        run.status = -1;
    else if (WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        run.status = 128 + WTERMSIG(wait_status);
    return run;
}

// A folder the unprivileged user may work in.
struct SharedDir : TempDir {
    SharedDir() { ::chmod(path.c_str(), 0777); }
};

std::vector<uint8_t> pattern_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 37 + 11);
    return bytes;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

ino_t inode_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Reads a FIFO on a thread of its own until its writer has come and gone, or for a minute
// at most (a writer that never comes must not hang the test). Opened at once, without
// waiting, so the writer finds a reader.
struct FifoReader {
    std::string bytes;
    std::thread thread;
    explicit FifoReader(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        thread = std::thread([this, fd] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            pollfd p{fd, POLLIN, 0};
            while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
                if (::poll(&p, 1, 1000) <= 0) continue;
                char chunk[4096];
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got > 0)
                    bytes.append(chunk, size_t(got));
                else if (got == 0 || errno != EAGAIN)
                    break;  // the writer has closed it
            }
            if (fd >= 0) ::close(fd);
        });
    }
    ~FifoReader() {
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

// Every kind of output the save reaches, written by the tool as the unprivileged user. Each
// case is the export of one texture to OUT; `check` looks at what became of OUT.
TEST(CliOutputs, EveryKindOfTargetIsWrittenInPlaceReplacedOrRefused) {
    SharedDir dir;
    const bool root = ::geteuid() == 0;
    const std::string data = dir.file("data.bin");
    write_bytes(data, pattern_bytes(4096));
    const std::vector<std::string> export_args = {"export", data, "--codec", "rgba16", "--size", "16x16", "-o"};
    // The bytes every export writes, made once into a plain new file.
    std::vector<std::string> reference_args = export_args;
    reference_args.push_back(dir.file("reference.png"));
    ASSERT_EQ(run_tool(reference_args).status, 0);
    const std::string png = text_of(read_bytes(dir.file("reference.png")));
    ASSERT_GT(png.size(), 8u);

    struct Case {
        const char* what;
        std::string out;
        std::function<void()> setup;
        int status;
        std::string error;               // the line on standard error, "" for none
        std::function<void(const ToolRun&)> check;
    };
    const std::string old_text = "old contents";
    const std::string locked = dir.file("locked"), links = dir.file("links");
    std::unique_ptr<FifoReader> fifo_reader;
    const std::vector<Case> cases = {
        {"a read-only file is refused as opening it for writing is", dir.file("read-only.png"),
         [&] {
             write_text(dir.file("read-only.png"), old_text);
             ::chmod(dir.file("read-only.png").c_str(), 0444);
             if (root) {
                 ASSERT_EQ(::chown(dir.file("read-only.png").c_str(), nobody, nobody), 0);
             }
         },
         2, "grainpeek-cli: export: " + dir.file("read-only.png") + ": unable to open file for writing: Permission denied\n",
         [&](const ToolRun&) { EXPECT_EQ(text_of(read_bytes(dir.file("read-only.png"))), old_text); }},
        {"a writable file in a folder the user cannot write to is written in place", locked + "/open.png",
         [&] {
             fs::create_directory(locked);
             write_text(locked + "/open.png", old_text);
             ::chmod((locked + "/open.png").c_str(), 0666);
             ::chmod(locked.c_str(), 0555);
         },
         0, "", [&](const ToolRun&) { EXPECT_EQ(text_of(read_bytes(locked + "/open.png")), png); }},
        {"a file with two names keeps both", links + "/first.png",
         [&] {
             fs::create_directory(links);
             ::chmod(links.c_str(), 0777);
             write_text(links + "/first.png", old_text);
             ::chmod((links + "/first.png").c_str(), 0666);
             fs::create_hard_link(links + "/first.png", links + "/second.png");
         },
         0, "",
         [&](const ToolRun&) {
             EXPECT_EQ(text_of(read_bytes(links + "/second.png")), png);
             EXPECT_EQ(inode_of(links + "/first.png"), inode_of(links + "/second.png"));
             EXPECT_EQ(fs::hard_link_count(links + "/first.png"), 2u);
         }},
        {"a file of another owner keeps its owner", dir.file("theirs.png"),
         [&] {
             write_text(dir.file("theirs.png"), old_text);
             ::chmod(dir.file("theirs.png").c_str(), 0666);
         },
         0, "",
         [&](const ToolRun&) {
             EXPECT_EQ(text_of(read_bytes(dir.file("theirs.png"))), png);
             struct stat info {};
             ::stat(dir.file("theirs.png").c_str(), &info);
             EXPECT_EQ(info.st_uid, ::geteuid()) << "the owner is the tests' user, the tool ran as nobody";
         }},
        {"a symbolic link to a missing file makes the file and stays a link", dir.file("dangling.png"),
         [&] { fs::create_symlink("made-by-link.png", dir.file("dangling.png")); }, 0, "",
         [&](const ToolRun&) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.file("dangling.png"))));
             EXPECT_EQ(text_of(read_bytes(dir.file("made-by-link.png"))), png);
         }},
        {"a FIFO gives its reader the bytes and stays a FIFO", dir.file("fifo.png"),
         [&] {
             ::mkfifo(dir.file("fifo.png").c_str(), 0666);
             ::chmod(dir.file("fifo.png").c_str(), 0666);
             fifo_reader = std::make_unique<FifoReader>(dir.file("fifo.png"));
         },
         0, "",
         [&](const ToolRun&) {
             fifo_reader->thread.join();  // the reader has the whole stream once the tool closed it
             EXPECT_EQ(fifo_reader->bytes, png);
             EXPECT_TRUE(fs::is_fifo(dir.file("fifo.png")));
         }},
        {"/dev/stdout as a pipe gets the bytes", "/dev/stdout", [] {}, 0, "",
         [&](const ToolRun& run) { EXPECT_EQ(run.out, png); }},
        {"- is standard output", "-", [] {}, 0, "", [&](const ToolRun& run) { EXPECT_EQ(run.out, png); }},
        {"/dev/null stays a device", "/dev/null", [] {}, 0, "",
         [&](const ToolRun&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
    };
    if (!root) std::printf("not running as root: the file of another owner is the user's own\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        std::string reader_bytes;
        std::vector<std::string> args = export_args;
        args.push_back(c.out);
        const ToolRun run = run_tool(args, {0, true});
        ASSERT_NE(run.status, -1) << "the tool hung";
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.error);
        c.check(run);
        if (fifo_reader) fifo_reader.reset();
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("/dev/stdout"))) << "the system's link is still a link";
    // Nothing but the cases' own files is left behind (no temporary file).
    for (const auto& entry : fs::recursive_directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().rfind(".grainpeek-", 0), std::string::npos) << entry.path();
}

// The notes of convert to the command's own standard output, a pipe: nothing is read from
// it; and its file to standard output.
TEST(CliOutputs, ConvertWritesItsNotesOrItsFileToStandardOutput) {
    SharedDir dir;
    std::vector<uint8_t> rgba(4 * 4 * 4, 90);
    ASSERT_EQ(png_save(dir.file("p.png").c_str(), rgba.data(), 4, 4), nullptr);
    const ToolRun run = run_tool({"convert", dir.file("p.png"), "--codec", "i8", "-o", dir.file("new.bin"), "--notes", "/dev/stdout"});
    ASSERT_NE(run.status, -1) << "the tool hung reading its own standard output";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "00000000 : p.png\r\n");
    // And the file to standard output, the notes to a file.
    const ToolRun dash = run_tool({"convert", dir.file("p.png"), "--codec", "i8", "-o", "-", "--notes", dir.file("notes.txt")});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, text_of(read_bytes(dir.file("new.bin"))));
    EXPECT_EQ(text_of(read_bytes(dir.file("notes.txt"))), "00000000 : p.png\r\n");
    const ToolRun both = run_tool({"convert", dir.file("p.png"), "--codec", "i8", "-o", "-"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "grainpeek-cli: convert: -o - needs --notes NOTES: the notes go to standard output otherwise\n");
}

// Inputs that are not files to read whole are refused at once, in every place an input goes.
TEST(CliInputs, FifosAndDevicesAreRefusedWithoutWaiting) {
    SharedDir dir;
    const std::string data = dir.file("data.bin"), fifo = dir.file("fifo"), png = dir.file("p.png");
    write_bytes(data, pattern_bytes(4096));
    ::mkfifo(fifo.c_str(), 0666);  // no writer ever comes
    std::vector<uint8_t> rgba(4 * 4 * 4, 90);
    ASSERT_EQ(png_save(png.c_str(), rgba.data(), 4, 4), nullptr);
    // Each line ends with why the input is not read: what it is.
    const std::string cannot_read = ": unable to open file for reading: Is a FIFO or pipe\n";
    const std::string cannot_open_png = ": Unable to open file: Is a FIFO or pipe\n";
    const std::string device = ": unable to open file for reading: Is a device\n";
    // Standard input is what the test runner gave: a pipe, a terminal or /dev/null.
    struct stat input {};
    ASSERT_EQ(::stat("/dev/stdin", &input), 0);
    const bool piped = S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"export", fifo, "--codec", "i8", "--size", "2x2", "-o", dir.file("o.png")}, "export: " + fifo + cannot_read},
        {{"export", "/dev/zero", "--codec", "i8", "--size", "2x2", "-o", dir.file("o.png")}, "export: /dev/zero" + device},
        {{"export", "/dev/stdin", "--codec", "i8", "--size", "2x2", "-o", dir.file("o.png")},
         "export: /dev/stdin" + (piped ? cannot_read : device)},
        {{"export", data, "--codec", "ci8", "--size", "2x2", "--palette-file", fifo, "-o", dir.file("o.png")},
         "export: " + fifo + cannot_read},
        {{"import", data, fifo, "--codec", "i8", "-o", dir.file("o.bin")}, "import: " + fifo + cannot_open_png},
        {{"convert", png, fifo, "--codec", "i8", "-o", dir.file("o.bin")}, "convert: " + fifo + cannot_open_png},
        {{"search", fifo, png}, "search: " + fifo + cannot_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.error);
        const ToolRun run = run_tool(c.args);
        ASSERT_NE(run.status, -1) << "the tool hung";
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "grainpeek-cli: " + c.error);
    }
    EXPECT_FALSE(file_exists(dir.file("o.png")));
    EXPECT_FALSE(file_exists(dir.file("o.bin")));
}

// Out of memory ends every command with its error line and status 2, wherever it strikes: in
// the program's own allocations or in a standard container. The tool runs under a range of
// address-space limits; each either succeeds or fails cleanly.
TEST(CliMemory, RunningOutOfMemoryIsAnErrorLineWithStatusTwo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built with AddressSanitizer, whose shadow memory does not fit under an address-space limit";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "built with AddressSanitizer, whose shadow memory does not fit under an address-space limit";
#endif
#endif
    SharedDir dir;
    const std::string png = dir.file("large.png");
    // 1024x1024 of one colour: a small file whose pixels take 4 MiB, and more on the way.
    std::vector<uint8_t> rgba(size_t(1024) * 1024 * 4, 0x80);
    ASSERT_EQ(png_save(png.c_str(), rgba.data(), 1024, 1024), nullptr);
    write_bytes(dir.file("large.bin"), {1});
    rgba = {};
    fs::resize_file(dir.file("large.bin"), 16 << 20);  // sparse: takes no room on disk
    struct Case {
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {{"convert", png, png, png, "--codec", "rgba32", "-o", dir.file("o.bin"), "--notes", dir.file("n.txt")}},
        {{"convert", png, png, "--codec", "ci8", "-o", dir.file("o.bin"), "--notes", dir.file("n.txt")}},
        {{"export", dir.file("large.bin"), "--codec", "rgba32", "--size", "2048x2048", "-o", dir.file("o.png")}},
    };
    std::vector<rlim_t> limits;  // in MiB, those the tool starts under at all
    for (rlim_t megabytes = 12; megabytes <= 128; megabytes += 4)
        if (run_tool({"--version"}, {megabytes << 20, false}).status == 0) limits.push_back(megabytes);
    if (limits.empty()) GTEST_SKIP() << "the tool does not start under 128 MiB of address space here";
    int failures = 0;
    for (const Case& c : cases) {
        const std::string command = c.args[0];
        for (rlim_t megabytes : limits) {
            const rlim_t limit = megabytes << 20;
            const ToolRun run = run_tool(c.args, {limit, false});
            SCOPED_TRACE(command + " under " + std::to_string(megabytes) + " MiB");
            if (run.status == 0) continue;
            failures++;
            EXPECT_EQ(run.status, 2) << run.err;
            const bool memory_error = run.err == "grainpeek-cli: " + command + ": memory error\n";
            // The PNG reader and writer report their own shortage.
            const bool png_refused = run.err == "grainpeek-cli: " + command + ": " + png + ": Out of memory\n" ||
                                     run.err == "grainpeek-cli: export: " + dir.file("o.png") + ": unable to encode the image as PNG\n";
            EXPECT_TRUE(memory_error || png_refused) << run.err;
        }
    }
    EXPECT_GT(failures, 0) << "no limit was low enough to run out of memory";
}
