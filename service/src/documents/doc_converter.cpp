/*
 * Extracts text from Word 97-2003 files by writing them to a temporary file and running an
 * external converter on it, with its standard output piped back to this process. The temporary
 * file lives for the whole call, and its destructor removes it on every exit, including
 * exceptions. Reading stops at a deadline or at an output cap, after which the child is killed.
 * Every child that was started is reaped before the function returns.
 */
#include "documents/doc_converter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "documents/zip_reader.hpp"

extern char** environ;

namespace tamsa::documents {

namespace {

using clock = std::chrono::steady_clock;

// OLE compound file signature: every .doc starts with it.
constexpr std::string_view k_ole_magic{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

struct temp_file {
    std::string path;
    explicit temp_file(std::string_view bytes) {
        path = (std::filesystem::temp_directory_path() / "tamsa-doc-XXXXXX").string();
        // mkstemp replaces the XXXXXX in place, so path holds the real name afterwards.
        int fd = ::mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        // write may accept only part of the buffer, so the loop continues until every byte is
        // written.
        for (std::size_t done = 0; done < bytes.size();) {
            auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                ::close(fd);
                ::unlink(path.c_str());
                throw std::runtime_error("cannot write a temporary file");
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~temp_file() { ::unlink(path.c_str()); }
};

}  // namespace

std::optional<std::string> doc_text(std::string_view bytes, const converter_limits& limits, const char* program) {
    if (bytes.substr(0, k_ole_magic.size()) != k_ole_magic) throw unreadable("not a Word 97-2003 document");
    temp_file file{bytes};

    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives it only a copy of the
    // write end, as its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -d utf-8: output charset; -w: no line wrapping.
    std::vector<std::string> args{program, "-d", "utf-8", "-w", file.path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        // ENOENT means the converter was not found on PATH, which is reported as nothing rather
        // than as an error.
        if (spawned == ENOENT) return std::nullopt;
        throw std::runtime_error("cannot start the converter");
    }

    std::string text;
    bool cut_off = false;
    const auto deadline = clock::now() + limits.time;
    char buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            cut_off = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // Each poll waits only for the time left. With the 10-second default, a converter that
        // stays silent for the whole window is cut off and killed.
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            cut_off = true;
            break;
        }
        auto n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A read that would push the text past max_output stops everything, so the text never
        // exceeds the cap (8 MiB by default).
        if (text.size() + static_cast<std::size_t>(n) > limits.max_output) {
            cut_off = true;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (cut_off) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cut_off || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw unreadable("the converter failed");
    return text;
}

}  // namespace tamsa::documents
