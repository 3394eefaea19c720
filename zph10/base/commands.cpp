/*
 * Spawns programs from argument vectors and collects their exit, either by waiting, in a detached
 * thread, or through a watch the caller holds. A watched start points the child's standard error
 * at an unlinked temporary file and records the process, the descriptor and the start time. Ending
 * or checking the watch then polls the process up to a deadline counted from that start and reads
 * the file if the program failed. A started child has to be reaped exactly once, so a watch is
 * emptied when its process is reaped or handed to the background thread.
 */
#include "zph10/base/commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

// The pointers borrow the strings of args, which must stay alive and unchanged until the spawn
// returns. The closing null is the end mark exec needs.
std::vector<char*> make_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A thread of its own waits for a child, so that it leaves no zombie however
// long it runs.
void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        pid_t r;
        do
            r = waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
    }).detach();
}

// A signal can interrupt the wait before the child has ended, so EINTR starts it again.
pid_t wait_for(pid_t pid, int* status) {
    pid_t r;
    do
        r = waitpid(pid, status, 0);
    while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

int cmd_run_wait(const std::vector<std::string>& args, bool quiet) {
    return cmd_run_wait_in(args, -1, quiet);
}

int cmd_run_wait_in(const std::vector<std::string>& args, int dir_fd, bool quiet) {
    if (args.empty()) return -1;
    std::vector<char*> argv = make_argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Carried out in the child, so this process's own working folder does not move.
    if (dir_fd >= 0) posix_spawn_file_actions_addfchdir_np(&fa, dir_fd);
    if (quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error number directly, with 0 for success; there is no child to
    // wait for otherwise.
    if (rc != 0) return -1;
    int status = 0;
    if (wait_for(pid, &status) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool cmd_run_detached(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    std::vector<char*> argv = make_argv(args);
    // Spawned directly, in a session of its own: no forked copy of this
    // (multi-threaded) process runs anything but the exec, and a failed exec
    // comes back as the spawn's result.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    reap_in_background(pid);
    return true;
}

bool cmd_run_watched(const std::vector<std::string>& args, cmd_watch* watch) {
    *watch = cmd_watch{};
    if (args.empty()) return false;
    // An unnamed file: created exclusively under a name of its own and
    // unlinked at once, so nothing can be planted at it.
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/zph10_errXXXXXX";
    // mkostemp writes the chosen name over the X's. Close-on-exec keeps this descriptor out of
    // started programs; the copy made as descriptor 2 does not inherit the flag.
    const int err = mkostemp(name.data(), O_CLOEXEC);
    // Without a file the program still runs, but unwatched: the watch stays empty, so
    // cmd_watch_end reports no failure and cmd_watch_ended reports it ended.
    if (err < 0) return cmd_run_detached(args);
    unlink(name.c_str());
    std::vector<char*> argv = make_argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        close(err);
        return false;
    }
    watch->pid = pid;
    watch->err_fd = err;
    watch->started_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    return true;
}

namespace {

// Shared body of the two calls below; keep decides whether a program still running at the deadline
// stays in the watch or goes to the background reaper.
bool watch_end(cmd_watch* watch, int wait_ms, std::string* said, bool keep) {
    said->clear();
    if (watch->pid < 0) return false;
    const pid_t pid = watch->pid;
    const int err = watch->err_fd;
    // Counted from the start, not from this call: started at 1000 with a wait of 250, the deadline
    // is 1250 even if the call comes at 1200.
    const auto until = std::chrono::steady_clock::time_point(
        std::chrono::milliseconds(watch->started_ms + wait_ms));
    *watch = cmd_watch{};
    int status = 0;
    pid_t r = 0;
    for (;;) {
        // With CMD_WAIT_TO_END this blocks, so r is never 0 and the deadline, then lying before
        // the start, plays no part.
        r = waitpid(pid, &status, wait_ms == CMD_WAIT_TO_END ? 0 : WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        // Tested after the wait call, so even a deadline already past gets one look at the
        // process.
        if (r != 0 || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (r == 0) {
        // Still running: left to run, or kept watched.
        if (keep)
            watch->pid = pid;
        else
            reap_in_background(pid);
        // The child holds its own descriptor to the file and can go on writing to it.
        if (err >= 0) close(err);
        return false;
    }
    const bool failed = r == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0;
    if (failed && err >= 0) {
        char buf[512];
        off_t at = 0;
        while (said->size() < 600) {
            // The child's descriptor 2 shares this one's file offset, which its writes have moved
            // on; pread reads from its own position instead. Two full reads of 512 bytes end the
            // loop at 1024.
            const ssize_t n = pread(err, buf, sizeof buf, at);
            if (n <= 0) break;
            said->append(buf, size_t(n));
            at += n;
        }
        while (!said->empty() && (said->back() == '\n' || said->back() == ' '))
            said->pop_back();
    }
    // A silent program that ended with 3 yields "exit status 3".
    if (failed && said->empty()) *said = "exit status " + std::to_string(WEXITSTATUS(status));
    if (err >= 0) close(err);
    return failed;
}

} // namespace

bool cmd_watch_end(cmd_watch* watch, int wait_ms, std::string* said) {
    return watch_end(watch, wait_ms, said, false);
}

bool cmd_watch_check(cmd_watch* watch, int wait_ms, std::string* said) {
    return watch_end(watch, wait_ms, said, true);
}

bool cmd_watch_ended(cmd_watch* watch) {
    if (watch->pid < 0) return true;
    int status = 0;
    pid_t r;
    do
        r = waitpid(watch->pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // Zero means still running. An error also counts as ended, as there is then no child left to
    // wait for.
    if (r == 0) return false;
    // cmd_watch_check has already let this go for a program it kept; it is still open when the
    // watch comes straight from cmd_run_watched.
    if (watch->err_fd >= 0) close(watch->err_fd);
    *watch = cmd_watch{};
    return true;
}
