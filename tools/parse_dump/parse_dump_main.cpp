// Parses a program file line by line and prints each parsed block: words in
// machine units, modal groups and status. Usage: parse_dump [-mm] file
#include <cstdio>
#include <cstring>

#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/parser.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

// Prints nothing for a group the block did not name, so a dumped line shows only the G codes
// written in it.
void print_group(const char* name, int value) {
    if (value != PB_NOT_GIVEN) std::printf(" %s=G%d", name, value);
}

// Reads the shared parse_block rather than an argument, so it has to run after parse_block_text
// for a line and before the next line is parsed.
void dump_block(int line, int status) {
    const parse_block_rec* b = parse_block;
    std::printf("%5d kind=%d status=%d", line, b->kind, status);
    if (status) std::printf(" (%s)", parse_status_text(status));
    const char* axes = "XYZAB";
    // Bit a of the mask, slot a of the values and letter a belong together: a mask with bits 0 and
    // 2 set prints X and Z.
    for (int a = 0; a < 5; ++a)
        if (b->axis_mask & (1 << a)) std::printf(" %c%.4f", axes[a], b->axis_value[a]);
    for (int k = 0; k < 3; ++k)
        if (b->ijk_mask & (1 << k)) std::printf(" %c%.4f", 'I' + k, b->ijk_value[k]);
    // R, P and Q have their flags in axis_mask beside the axis bits, while F, S, N and GOTO are
    // flagged in word_flags.
    if (b->axis_mask & PB_R_GIVEN) std::printf(" R%.4f", b->r_value);
    if (b->axis_mask & PB_P_GIVEN) std::printf(" P%.4f", b->p_value);
    if (b->axis_mask & PB_Q_GIVEN) std::printf(" Q%.4f", b->q_value);
    if (b->word_flags & PB_F_GIVEN) std::printf(" F%.4f", b->feed);
    if (b->word_flags & PB_S_GIVEN) std::printf(" S%.1f", b->speed_word);
    if (b->word_flags & PB_N_GIVEN) std::printf(" N%d", b->block_number);
    if (b->tool_word != PB_NOT_GIVEN) std::printf(" T%d", b->tool_word);
    if (b->m_code != PB_NOT_GIVEN) std::printf(" M%d", b->m_code);
    print_group("motion", b->g_motion);
    print_group("nonmodal", b->g_nonmodal);
    print_group("plane", b->g_plane);
    print_group("units", b->g_units);
    print_group("comp", b->g_cutter_comp);
    print_group("length", b->g_length_comp);
    print_group("wcs", b->g_work_system);
    print_group("cycle", b->g_canned_cycle);
    print_group("distance", b->g_distance_mode);
    if (b->assignment_given) std::printf(" #%d=%.6g", b->variable_number, b->assign_value);
    if (b->word_flags & PB_GOTO_GIVEN) std::printf(" GOTO %d", b->goto_target);
    if (b->comment[0]) std::printf(" ;%s", b->comment);
    std::printf("\n");
}

} // namespace

// Returns 2 without a file name, 1 when the file cannot be opened or jp_env_alloc fails, and
// otherwise 0, even if some blocks had a bad status.
int main(int argc, char** argv) {
    // Units are held as G code numbers: 20 for inch, 21 for millimetres.
    int units = 20;
    const char* file = nullptr;
    // The option may stand before or after the file; of several file names the last one counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-mm") == 0)
            units = 21;
        else
            file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "usage: parse_dump [-mm] program-file\n");
        return 2;
    }
    FILE* in = std::fopen(file, "r");
    if (!in) {
        std::perror(file);
        return 1;
    }
    // Has to come before the write through machine_info below.
    machine_info_alloc();
    control_info.default_units_of_measure = static_cast<int16_t>(units);
    control_info.display_units_of_measure = static_cast<int16_t>(units);
    const char letters[5] = {'X', 'Y', 'Z', 'A', 'N'};
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = letters[a];
    machine_info->p[35] = 7;
    if (jp_env_alloc() != 0) return 1;
    jp_set_environment(JP_ENV_ACTUAL);
    jp_set_master_phase(EXEC_PHASE);
    // The parse phase is set last, so it is the one selected when the loop starts.
    jp_set_master_phase(PARSE_PHASE);
    jpm_reset_parse();

    // fgets takes at most 1099 characters at a time; a longer line arrives in pieces, each parsed
    // and numbered as its own block.
    char line[1100];
    int number = 0;
    while (std::fgets(line, sizeof line, in)) {
        ++number;
        // On a last line without a newline this just rewrites the terminating zero.
        line[std::strcspn(line, "\n")] = '\0';
        job_stream->block_text = line;
        // Cleared for each line so an earlier error cannot show up again; a bad block is printed
        // and parsing goes on.
        int status = 0;
        parse_block_text(1, &status);
        dump_block(number, status);
    }
    std::fclose(in);
    return 0;
}
