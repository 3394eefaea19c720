// A drive root of the benchmark's own: a fresh folder below /tmp with the
// folders the benchmark needs, ZPH10_ROOT pointing at it, removed with the
// process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

// Makes the root once, named after the prefix, with `folders` below it
// ("c/jobs"); returns its native path (empty when no folder could be made).
inline const std::string& bench_root(const char* prefix, const char* folders) {
    static std::string root;
    if (!root.empty()) return root;
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) return root;
    root = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
    std::filesystem::create_directories(root + "/" + folders);
    setenv("ZPH10_ROOT", (root + "/").c_str(), 1);
    return root;
}
