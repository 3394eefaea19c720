#include "zph10/base/drive_root.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

std::string osi_root() {
    const char* env = std::getenv("ZPH10_ROOT");
    const std::string given = (env && *env) ? env : "/cncroot";
    static std::string cached_given, cached_root;
    if (!cached_root.empty() && given == cached_given) return cached_root;
    // The root is taken letter for letter (no case rule applies to it), but
    // spelled the way the working directory reads back, since the home is
    // found by comparing the two: absolute, without "." and ".." or doubled
    // separators, symbolic links resolved.
    std::string root;
    char resolved[PATH_MAX];
    const bool exists = realpath(given.c_str(), resolved) != nullptr;
    if (exists) {
        root = resolved;
    } else {
        char cwd[PATH_MAX];
        root = given[0] == '/' || !getcwd(cwd, sizeof cwd) ? given : std::string(cwd) + "/" + given;
        root = osi_normalise(root, '/');
    }
    if (root.back() != '/') root += '/';
    // A root that does not exist yet may still appear: only a resolved one is kept.
    if (exists) {
        cached_given = given;
        cached_root = root;
    }
    return root;
}

bool osi_path_has_prefix(const char* prefix, const char* path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string pre = prefix;
    if (p.compare(0, pre.size(), pre) == 0) return true;
    return !pre.empty() && pre.back() == '/' && p == pre.substr(0, pre.size() - 1);
}

bool osi_is_cncroot_path(const char* path) {
    return osi_path_has_prefix(osi_root().c_str(), path);
}

std::string osi_normalise(const std::string& path, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, sep)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    std::string out;
    for (const std::string& p : parts)
        out += sep + p;
    if (out.empty()) out = std::string(1, sep);
    return out;
}

