// Inverse-time conversion: copies a G-code file and, from its "G1 G93" block
// on, gives every move block an F word computed from the move's length and
// feed, smoothed over the blocks. The output is the input's name with ".inv"
// appended and becomes the current job.
#pragma once

#include <cstdio>
#include <string>

// Status 0; 201 when the input or the output cannot be opened, 203 when the
// output cannot be written whole (told to the operator when show is 1).
void convert_to_inverse_time(const std::string& input, int show, int* status);
// The conversion itself between two open files.
void inverse_time_stream(FILE* in, FILE* out);
