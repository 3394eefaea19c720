/*
 * Judges a name's drive by its first two characters, without touching any file.
 */
#include "zph10/base/outside_names.h"

bool drv_names_a_drive(const char* path) {
    if (!path || path[0] == '\0' || path[1] != ':') return true;
    const unsigned char c = static_cast<unsigned char>(path[0]);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
