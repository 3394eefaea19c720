#include "plctools/zladcomp.h"

#include "plctools/plc_files.h"
#include "plctools/zplc_lexer.h"
#include "plctools/zplc_parser.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

struct path_parts {
    std::string dir; // up to and including the last "/" or "\"
    std::string base;
    std::string ext; // from the last "." of the file name, or empty
};

path_parts split_path(const std::string& path) {
    path_parts p;
    const auto sep = path.find_last_of("/\\");
    const std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
    p.dir = sep == std::string::npos ? "" : path.substr(0, sep + 1);
    const auto dot = file.rfind('.');
    p.base = dot == std::string::npos ? file : file.substr(0, dot);
    p.ext = dot == std::string::npos ? "" : file.substr(dot);
    return p;
}

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The drive root (ZPH10_ROOT, else /cncroot) is a setting taken exactly as
// given: a directory below it is lower-cased only below the root, so a root
// such as /home/Ann/cnc keeps its capitals.
std::string lower_below_root(const std::string& dir) {
    const char* env = std::getenv("ZPH10_ROOT");
    std::string root = env && *env ? env : "/cncroot";
    if (root.back() != '/') root += '/';
    if (dir.compare(0, root.size(), root) == 0) return root + lower(dir.substr(root.size()));
    return lower(dir);
}

void print_usage(std::ostream& console) {
    console << "Malformed command line.\n\nZLADCOMP source_file[.ext] [output_file[.ext]]\n";
}

int run(const std::vector<std::string>& argv, std::ostream& console) {
    console << "ZLADCOMP v. 1.01 - ZPLC compiler\n";
    if (argv.size() != 2 && argv.size() != 3) {
        print_usage(console);
        return 1;
    }
    path_parts src = split_path(argv[1]);
    if (src.ext.empty()) {
        src.ext = ".src";
    }
    if (src.dir.empty() || src.dir[0] == '.') {
        src.dir = split_path(argv[0]).dir;
    }
    src.dir = lower_below_root(src.dir);
    src.base = lower(src.base);
    src.ext = lower(src.ext);
    const std::string source = plc_absolute_name(src.dir + src.base + src.ext);
    std::string output = src.dir + src.base + ".plc";
    if (argv.size() == 3) {
        output = argv[2];
        if (split_path(output).ext.empty()) {
            output += ".plc";
        }
    }

    plc_output out;
    // The output replaces its file only after the source is read, so an
    // output naming the source would silently turn the source into code.
    if (plc_same_file(source, output) || !plc_output_open(out, output)) {
        console << "Error opening file " << output << "\n";
        return 1;
    }
    std::fprintf(out.file, "; ZPLC program compiled by ZLADCOMP v. 1.10\n");
    std::fprintf(out.file, "; Source file: %s\n", source.c_str());
    std::fprintf(out.file, "; File date  %s\n", plc_file_date(source).c_str());
    std::fprintf(out.file, "; Compiled:   %s\n", plc_now_date().c_str());
    std::fprintf(out.file, ";\n#\n");

    FILE* in = plc_open_source(source);
    if (in == nullptr) {
        console << "Error opening file " << source << "\n\n";
        plc_output_discard(out);
        return 1;
    }
    int status = 1;
    try {
        zplc_lexer_begin(in, console);
        int program_size = 0;
        const bool ok = compile_program(out.file, console, &program_size);
        // The control reads the names even after a failed compilation.
        const bool symbols = plc_write_file_replacing("zplc.sym", zplc_symbol_text());
        // Success is said only once the program is on disk.
        if (ok && plc_output_commit(out)) {
            console << "Compilation successful\n"
                    << "Program size: " << program_size << "\n";
            status = 0;
        } else if (ok) {
            console << "Error writing file " << output << "\n";
        }
        if (!symbols) {
            console << "Error writing file zplc.sym\n";
            status = 1;
        }
    } catch (const zplc_abort& abort) {
        status = abort.status;
    } catch (const std::bad_alloc&) {
        console << "Memory error.\n";
        status = 1;
    }
    plc_output_discard(out);
    zplc_lexer_end();
    std::fclose(in);
    return status;
}

} // namespace

int zladcomp_run(const std::vector<std::string>& argv, std::ostream& console) {
    const int status = run(argv, console);
    console.flush();
    return status;
}
