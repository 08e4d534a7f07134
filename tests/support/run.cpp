#include "support/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

struct fdCloser {
    int fd = -1;
    fdCloser() = default;
    explicit fdCloser(int f) : fd(f) {}
    fdCloser(const fdCloser&) = delete;
    fdCloser& operator=(const fdCloser&) = delete;
    ~fdCloser() {
        if (fd >= 0) close(fd);
    }
};

// A descriptor at 0, 1 or 2 (when the caller runs with one of them closed) would be overwritten
// by the child's own dup2() calls, or keep its close-on-exec flag through a dup2() onto itself.
int aboveStdio(int fd, const std::string& what) {
    if (fd < 0) fail(what);
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    if (moved < 0) fail(what);
    return moved;
}

int openFile(const std::string& path, int flags) {
    return aboveStdio(open(path.c_str(), flags | O_CLOEXEC, 0644), "cannot open " + path);
}

// Unlinked at once: a capture never collides with another run's and never outlives the run.
int captureFile() {
    std::string name = (std::filesystem::temp_directory_path() / "featdist-run-XXXXXX").string();
    int fd = aboveStdio(mkostemp(name.data(), O_CLOEXEC), "cannot create a file in " + name);
    unlink(name.c_str());
    return fd;
}

std::string readAll(int fd) {
    std::string text;
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read a captured output");
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

[[noreturn]] void childFails(const char* why) {
    ssize_t ignored = write(2, why, std::strlen(why));
    (void)ignored;
    _exit(127);
}

}  // namespace

runResult runProgram(const runRequest& request) {
    if (request.stdoutPipeWithoutReader && !request.stdoutTo.empty())
        throw std::invalid_argument("stdout cannot be both a pipe and " + request.stdoutTo);

    std::vector<std::string> argStrings = request.argv, envStrings = request.env;
    std::vector<char*> argv, envp;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    fdCloser in(openFile(request.stdinFrom, O_RDONLY));
    fdCloser err(captureFile());
    fdCloser out;
    if (request.stdoutPipeWithoutReader) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) fail("cannot create a pipe");
        // Closed before the fork, so that no process ever holds a read end: the child's first
        // write meets a pipe without reader, whatever the order in which the two run.
        close(ends[0]);
        out.fd = aboveStdio(ends[1], "cannot move the pipe's write end");
    } else if (!request.stdoutTo.empty()) {
        out.fd = openFile(request.stdoutTo, O_WRONLY | O_CREAT | O_TRUNC);
    } else {
        out.fd = captureFile();
    }

    pid_t pid = fork();
    if (pid < 0) fail("cannot fork");
    if (pid == 0) {
        // Only async-signal-safe calls in the child: the caller may have other threads, whose
        // locks a fork copies in whatever state they are.

        // A mask or a disposition handed down by whoever started the tests is not the run's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, request.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        if (dup2(in.fd, 0) < 0 || dup2(out.fd, 1) < 0 || dup2(err.fd, 2) < 0) _exit(127);
        // Descriptors the caller left open without close-on-exec are not the child's either.
        close_range(3, ~0U, 0);
        if (chdir(request.dir.c_str()) != 0)
            childFails("run: cannot enter the working directory\n");
        if (request.limitAs > 0) {
            rlimit rl{static_cast<rlim_t>(request.limitAs), static_cast<rlim_t>(request.limitAs)};
            if (setrlimit(RLIMIT_AS, &rl) != 0) childFails("run: cannot limit the address space\n");
        }
        execve(request.program.c_str(), argv.data(), envp.data());
        childFails("run: cannot execute the program\n");
    }

    int ws = 0;
    rusage usage{};
    while (wait4(pid, &ws, 0, &usage) < 0)
        if (errno != EINTR) fail("cannot wait for the child");
    runResult r;
    r.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    if (!request.stdoutPipeWithoutReader && request.stdoutTo.empty()) r.out = readAll(out.fd);
    r.err = readAll(err.fd);
    return r;
}
