// Runs the built jobsim (JOBSIM_PATH, given by the test target) in the top of
// the source tree with an argument vector; its standard output comes back
// through a pipe and *exit_status is its exit code, 128 + the signal when a
// signal ended it, or -1 when it could not be waited for.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// Starts the built jobsim with its standard output on `out_fd`; the
// child's pid, or -1 when it could not be started.
inline pid_t start_jobsim(const std::vector<std::string>& args, int out_fd) {
    std::vector<std::string> words{JOBSIM_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The language file is read relative to the source tree: the OS
        // file layer opens absolute paths only below the control's root.
        if (dup2(out_fd, STDOUT_FILENO) < 0 || chdir(ZPH_SOURCE_DIR) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Its exit code, 128 + the signal when a signal ended it, or -1 when it
// could not be waited for.
inline int wait_jobsim(pid_t pid) {
    int wait_status = 0;
    pid_t waited = -1;
    do {
        waited = pid > 0 ? waitpid(pid, &wait_status, 0) : -1;
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (waited == pid && WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

inline std::string run_jobsim_args(const std::vector<std::string>& args, int* exit_status) {
    *exit_status = -1;
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = start_jobsim(args, fds[1]);
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    *exit_status = wait_jobsim(pid);
    return out;
}

// A posted program on a homed machine (Z retracts before tool changes and
// M25 need one), with the source tree's language file.
inline std::string run_jobsim(const std::string& program, int* exit_status) {
    return run_jobsim_args({"--homed", "--lang", "data/language.msg", program}, exit_status);
}
