// Patch merge: reads the patch table's files in order and writes either one
// view program (each patch in its colour, for the graphing screen) or one DXF
// drawing (a LINE per step between measured points, on the patch's layer),
// rotating patches digitized with a turned rotary axis back into one frame.
#pragma once

#include <string>

constexpr int MERGE_VIEW = 0;
constexpr int MERGE_DXF = 1;

// status: 0 every patch merged; -1 a patch file is missing (the operator is
// told, the output is left as it was); 201 the output cannot be opened,
// 203 it cannot be written whole. show 1 ends with the done message.
void patch_merge(const std::string& output, int mode, int* status, int show);
