#include "zph10/base/commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<char*> make_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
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
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void cmd_run_detached(const std::vector<std::string>& args) {
    if (args.empty()) return;
    std::vector<char*> argv = make_argv(args);
    // The direct child starts the program and ends at once, so the program
    // is handed to init and the control waits only for the short-lived child.
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        pid_t grandchild;
        posix_spawnp(&grandchild, argv[0], nullptr, nullptr, argv.data(), environ);
        _exit(0);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
}
