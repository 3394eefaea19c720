// The built vtxtool run as a whole process on the test's drive root: its
// standard output, standard error and exit code, a signal told apart.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// 128 plus the signal's number when a signal ended the tool; a report of the
// undefined-behaviour sanitizer ends it so too, not with exit code 1.
inline int run_vtxtool(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::vector<std::string> words{VTXTOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out_name = std::string(std::getenv("ZPH10_ROOT")) + "/vtxtool.out";
    const std::string err_name = out_name + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const char* given = std::getenv("UBSAN_OPTIONS");
        setenv("UBSAN_OPTIONS", ((given ? std::string(given) + ":" : std::string()) + "abort_on_error=1").c_str(), 1);
        if (!std::freopen(out_name.c_str(), "w", stdout) || !std::freopen(err_name.c_str(), "w", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wait_status = 0;
    if (pid < 0 || waitpid(pid, &wait_status, 0) != pid) return -1;
    auto text_of = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    *out = text_of(out_name);
    *err = text_of(err_name);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}
