/*
 * Runs the converter for one switch per call: conv_main prepares the file set, message output,
 * load options and texts, then dispatch picks the operation and its result becomes the exit
 * status. The preparation must come first because the operations and the messages depend on it.
 * Usage and argument errors are answered here, while the conversions and listings are done by the
 * functions called.
 */
#include "setupconv/command_line.h"

#include "setupconv/conv_console.h"
#include "setupconv/conv_files.h"
#include "setupconv/conversions.h"
#include "setupconv/listings.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/setup_files.h"

#include <strings.h>

#include <cstdio>

namespace {

void conv_usage() {
    static const char* const LINES[] = {
        "Usage:  ZPH10CONV <switch> where switch is:\n",
        "  -h or -?     Help\n",
        "  -cc [dro]    Create a default ZPH10.CFG file\n",
        "  -dc          Display ZPH10.CFG file on the screen\n",
        "  -dj          Display ZPH10.JOB file on the screen\n",
        "  -dp          Display ZPH10.PRM file on the screen\n",
        "  -dt          Display ZPH10.TTL or ZPH10.TL & ZPH10.OL files on the screen\n",
        "  -dw          Display ZPH10.WCS file on the screen\n",
        "  -ut [tl, ol] Update CNC.TL & ZPH10.OL to binary\n",
        "  -uc [cfg]    Update ZPH10.CFG to binary .CFG, .JOB, .PRM\n",
    };
    for (const char* line : LINES)
        std::fputs(line, stdout);
}

// Ignores case, so -UT TL is the same as -ut tl.
bool is(const char* text, const char* word) {
    return strcasecmp(text, word) == 0;
}

// Status 2 marks a bad word after a known switch; a missing or unknown switch gives 1.
int bad_word(const char* key) {
    std::printf("%s\n", conv_text(key));
    return 2;
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        conv_usage();
        return 1;
    }
    const char* arg = argv[1];
    if (arg[0] != '-' && arg[0] != '/') {
        std::printf("%s\n", conv_text("@INVALID_ARGUMENTS_MSG"));
        return 1;
    }
    const char* sw = arg + 1;
    const char* word = argc > 2 ? argv[2] : nullptr;

    if (is(sw, "h") || is(sw, "?")) {
        conv_usage();
        return 0;
    }
    if (is(sw, "cc")) {
        if (word && !is(word, "dro")) return bad_word("@INVALID_ARGUMENT_AFTER_CC_MSG");
        // The check above leaves only "dro" or no word, so a non-null word means the dro variant.
        return create_default_config(word != nullptr);
    }
    if (is(sw, "dc")) return list_config();
    if (is(sw, "dj")) return list_job();
    if (is(sw, "dp")) return list_parameters();
    if (is(sw, "dt")) return list_tools();
    if (is(sw, "dw")) return list_wcs();
    if (is(sw, "ut")) {
        // No word selects both files, and a word selects just its own. If both flags are false,
        // the word was neither tl nor ol.
        bool tools = !word || is(word, "tl");
        bool offsets = !word || is(word, "ol");
        if (!tools && !offsets) return bad_word("@INVALID_ARGUMENT_AFTER_UT_MSG");
        int status = tools ? convert_tool_text() : 0;
        // Offsets are converted only when the tool step succeeded or was not asked for, so the
        // first failure's status is the one returned.
        if (status == 0 && offsets) status = convert_offset_text();
        return status;
    }
    if (is(sw, "uc")) {
        if (word && !is(word, "cfg")) return bad_word("@INVALID_ARGUMENT_AFTER_UC_MSG");
        return convert_config_text(word != nullptr);
    }
    std::printf("%s\n", conv_text("@INVALID_ARGUMENTS_MSG"));
    return 1;
}

} // namespace

int conv_main(int argc, char** argv) {
    choose_file_set();
    install_console_sink();
    // The converter has no system identity, and its listings leave every
    // file as it is and show it as stored.
    set_config_serial_text("????????????");
    setup_load_options.write_back = false;
    setup_load_options.as_stored = true;
    console_table_check();
    // Comes before the title and dispatch, which both look up texts; a failed load is reported but
    // does not stop the run.
    if (!load_language_file())
        std::printf("ZPH10CONV: Unable to load language file %s\n\n", "language.msg");
    std::printf(conv_format("@PROGRAM_TITLE_FMT", "ZPH10CONV setup file converter v%s\n"),
                ZPH_VERSION_TEXT);
    // The status is kept so that output is flushed and the texts freed on every path through
    // dispatch.
    int status = dispatch(argc, argv);
    std::fflush(stdout);
    free_language_file();
    return status;
}
