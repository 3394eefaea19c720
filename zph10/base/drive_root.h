// Where the drives are: the root whose one-letter folders are the drives
// (drive x is the folder <root>x), and native paths measured against it by
// their text. Beneath the resolver and the file layer, which both ask it.
#pragma once

#include <string>

// Longest native path, and the size of the buffers that hold one.
constexpr int OSI_PATH_MAX = 1024;

// The drive root with a final '/', "/cncroot/" unless ZPH10_ROOT says otherwise.
std::string osi_root();
// Whether `path` (either separator) begins with `prefix`; a prefix that
// ends in '/' also matches the path of that folder itself.
bool osi_path_has_prefix(const char* prefix, const char* path);
bool osi_is_cncroot_path(const char* path);
// An absolute path with "." and ".." and repeated separators `sep` taken
// out by the text alone; ".." at the top stays at the top.
std::string osi_normalise(const std::string& path, char sep);
