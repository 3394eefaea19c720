#include "zph10/base/commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace {

std::vector<char*> make_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

pid_t wait_for(pid_t pid, int* status) {
    pid_t r;
    do
        r = waitpid(pid, status, 0);
    while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

int cmd_run_wait(const std::vector<std::string>& args, bool quiet) {
    if (args.empty()) return -1;
    std::vector<char*> argv = make_argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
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
    // The program is this process's child: a thread of its own waits for it,
    // so that it leaves no zombie however long it runs.
    std::thread([pid] {
        int status = 0;
        wait_for(pid, &status);
    }).detach();
    return true;
}
