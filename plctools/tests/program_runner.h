// Helpers of the tests that run the built compilers in a temporary directory.
#pragma once

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace plc_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh directory whose path is lower case (ZLADCOMP lower-cases the
// directory of its source name).
inline fs::path make_temp_dir() {
    fs::path base = fs::temp_directory_path();
    const std::string b = base.string();
    if (std::any_of(b.begin(), b.end(), [](unsigned char c) { return std::isupper(c); })) {
        base = "/tmp";
    }
    std::mt19937 random(static_cast<unsigned>(getpid()) ^ std::random_device{}());
    for (;;) {
        const fs::path dir = base / ("plctools_test_" + std::to_string(random() % 100000000));
        std::error_code ec;
        if (fs::create_directory(dir, ec)) {
            return dir;
        }
    }
}

struct run_result {
    std::string stdout_text;
    int status = -1;
    bool ended = true; // false: still running at the time limit, then killed
};

// Waits for the child; with a limit in milliseconds (0: none), a child still
// running then is killed and `ended` cleared. The limit only guards a test
// against a program that would wait forever; it decides no result.
inline int wait_child(pid_t pid, int limit_ms, bool* ended) {
    int wait_status = 0;
    *ended = true;
    if (pid <= 0) {
        return -1;
    }
    for (int waited = 0; limit_ms > 0; waited += 10) {
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (waited >= limit_ms) {
            *ended = false;
            kill(pid, SIGKILL);
            break;
        }
        usleep(10 * 1000);
    }
    if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status) && *ended) {
        return WEXITSTATUS(wait_status);
    }
    return -1;
}

// Runs `program` with `args` in `dir` (also HOME), capturing standard output.
// A file_size_limit of 0 or more lets no file grow beyond that many bytes, as
// on a full disk (standard output then goes through a pipe). A limit_ms above
// 0 kills a program still running after that many milliseconds (not with a
// file_size_limit).
inline run_result run_program(const std::string& program, const std::vector<std::string>& args,
                              const fs::path& dir, long file_size_limit = -1, int limit_ms = 0) {
    const fs::path out_path = dir.parent_path() / (dir.filename().string() + ".stdout");
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (file_size_limit >= 0 && pipe(pipe_fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = file_size_limit >= 0
                           ? pipe_fds[1]
                           : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        if (file_size_limit >= 0) {
            close(pipe_fds[0]);
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending
            const rlimit limit{static_cast<rlim_t>(file_size_limit),
                               static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        setenv("HOME", dir.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    run_result result;
    if (file_size_limit >= 0) {
        close(pipe_fds[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                break;
            }
            result.stdout_text.append(buffer, static_cast<size_t>(n));
        }
        close(pipe_fds[0]);
    }
    result.status = wait_child(pid, file_size_limit >= 0 ? 0 : limit_ms, &result.ended);
    if (file_size_limit < 0) {
        result.stdout_text = read_file(out_path);
        fs::remove(out_path);
    }
    return result;
}

} // namespace plc_test
