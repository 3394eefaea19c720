// ZLADCOMP: the extended PLC compiler. Compiles a ZPLC source into a
// program file of hexadecimal 32-bit code words and writes the symbol file
// zplc.sym into the current directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs the compiler on the whole command line (argv[0] first: the source
// is looked for in its directory), printing on `console`. Returns the exit
// status: 0 when the compilation succeeded, 1 otherwise (bad command line,
// a file that cannot be opened, errors in the source, memory exhausted).
// Errors in the source give 1 so that an install script does not take the
// failed compilation for a success.
int zladcomp_run(const std::vector<std::string>& argv, std::ostream& console);
