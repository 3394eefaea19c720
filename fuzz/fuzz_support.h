// Shared by the fuzz targets: a drive root of their own and a way to hand an
// input to a reader that takes a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates (once) a temporary drive root with drive c and the home directory
// c:\zph10\, points ZPH10_ROOT at it, makes the home the working directory
// and sends standard output to /dev/null (readers report as they go).
void fuzz_root_init();
// Native path below the root ("c/zph10/x") and the drive-letter form of the
// home directory, with its trailing backslash.
std::string fuzz_native(const std::string& rel);
const char* fuzz_home();
// Writes the input as a file below the root, replacing what was there.
void fuzz_write(const std::string& rel, const uint8_t* data, size_t size);
void fuzz_remove(const std::string& rel);
