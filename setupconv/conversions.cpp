/*
 * Turns defaults or legacy text files into binary setup files. A text conversion fills the shared
 * records with defaults, reads the text over them, and only then renames the old file to its
 * backup and saves. That order is needed because the text is read under the same name that the
 * backup renames: afterwards there would be nothing left to read. When a save fails, the backups
 * made in the same run are renamed back.
 */
#include "setupconv/conversions.h"

#include "setupconv/conv_console.h"
#include "setupconv/conv_files.h"
#include "setupconv/legacy_text.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* LEGACY_CFG = "ZPH10.CFG";
constexpr const char* LEGACY_JOB = "ZPH10.JOB";
constexpr const char* LEGACY_PRM = "ZPH10.PRM";
constexpr const char* LEGACY_TL = "ZPH10.TL";
constexpr const char* LEGACY_OL = "ZPH10.OL";

int fail(const char* key) {
    std::printf("%s\n", conv_text(key));
    return 7;
}

// Backups of one conversion, put back when it fails.
struct Backups {
    struct entry {
        const char* name;
        unsigned bits;
        int result;
    };
    entry items[3];
    int count = 0;

    // Keeps the result even when it is a failure; restore acts only on 0, since 1 means there was
    // no file to rename. There is room for three calls, one for each file of a full configuration.
    int make(const char* name, unsigned bits) {
        int r = backup_setup_file(name);
        items[count++] = {name, bits, r};
        return r;
    }
    void restore() {
        for (int i = 0; i < count; ++i)
            if (items[i].result == 0) restore_setup_file(items[i].name, items[i].bits);
    }
};

// Saves through the setup-file units; they name the file by the chosen set.
template <class Save> bool save_setup(Save save) {
    // Cleared first, since a flag left by an earlier save would fail this one. The return value
    // and the flag must both show success.
    setup_failed = 0;
    return save("") && !setup_failed;
}

} // namespace

int create_default_config(bool readout_only) {
    default_config(readout_only);
    // Taken before the backup: once the file is renamed its name is missing, and the answer would
    // be 0600.
    unsigned bits = file_permission_bits(LEGACY_CFG);
    int r = backup_setup_file(LEGACY_CFG);
    if (r < 0) return fail("@BACKUP_FAILURE_MSG");
    if (!save_setup(save_config_file)) {
        std::printf("%s\n", conv_text("@COULD_NOT_SAVE_CONFIG_BIN_MSG"));
        // r is 1 when there was no file before, and then there is nothing to put back.
        if (r == 0) restore_setup_file(LEGACY_CFG, bits);
        return 7;
    }
    set_permission_bits(LEGACY_CFG, bits);
    return 0;
}

int convert_config_text(bool config_only) {
    default_config(false);
    alloc_job_data();
    job_defaults();
    if (!machine_info && machine_info_alloc() != 0) return 7;
    // default_parameters sets only the first 100 values, so the whole array is cleared here.
    for (double& p : machine_info->p)
        p = 0.0;
    default_parameters();

    int status = 0;
    std::string message;
    // Fields that the version of the text does not hold keep the defaults set above. An error
    // returns before any file is renamed.
    read_legacy_config(&status, &message);
    if (status != 0) {
        std::printf("%s\n", message.c_str());
        return fail("@COULD_NOT_LOAD_CONFIG_ASCII_MSG");
    }

    Backups backups;
    unsigned cfg_bits = file_permission_bits(LEGACY_CFG);
    unsigned job_bits = 0600, prm_bits = 0600;
    bool ok = backups.make(LEGACY_CFG, cfg_bits) >= 0;
    if (ok && !config_only) {
        ok = backups.make(LEGACY_JOB, 0600) >= 0;
        job_bits = file_permission_bits(LEGACY_JOB);
        ok = ok && backups.make(LEGACY_PRM, 0600) >= 0;
        prm_bits = file_permission_bits(LEGACY_PRM);
    }
    if (!ok) {
        std::printf("%s\n", conv_text("@BACKUP_FAILURE_MSG"));
        // A later backup can fail after an earlier one succeeded, so the files already renamed go
        // back.
        backups.restore();
        return 7;
    }

    if (!save_setup(save_config_file)) {
        std::printf("%s\n", conv_text("@COULD_NOT_SAVE_CONFIG_BIN_MSG"));
        backups.restore();
        return 7;
    }
    if (!config_only) {
        if (!save_setup(save_job_file)) {
            std::printf("%s\n", conv_text("@COULD_NOT_SAVE_JOB_BIN_MSG"));
            backups.restore();
            return 7;
        }
        if (!save_setup(save_parameter_file)) {
            std::printf("%s\n", conv_text("@COULD_NOT_SAVE_PARAM_BIN_MSG"));
            backups.restore();
            return 7;
        }
    }
    set_permission_bits(LEGACY_CFG, cfg_bits);
    if (!config_only) {
        set_permission_bits(LEGACY_JOB, job_bits);
        set_permission_bits(LEGACY_PRM, prm_bits);
    }
    return 0;
}

namespace {

int convert_tool_table(bool tools) {
    alloc_tool_tables();
    if (tools) {
        lathe_tool_defaults();
        tool_defaults(TOOL_CONTROL_LIBRARY);
    } else {
        offset_defaults(TOOL_CONTROL_OFFSETS);
    }
    const char* legacy = tools ? LEGACY_TL : LEGACY_OL;
    if ((tools ? read_legacy_tools() : read_legacy_offsets()) != 0)
        return fail(tools ? "@COULD_NOT_LOAD_TL_ASCII_MSG" : "@COULD_NOT_LOAD_OL_FILE_MSG");
    unsigned bits = file_permission_bits(legacy);
    int r = backup_setup_file(legacy);
    if (r < 0) return fail("@BACKUP_FAILURE_MSG");
    setup_failed = 0;
    int written = tools ? save_tool_library("") : save_offset_library("");
    // These saves count as good only when they return exactly 1, so they are checked here and not
    // through save_setup.
    if (written != 1 || setup_failed) {
        std::printf("%s\n",
                    conv_text(tools ? "@COULD_NOT_SAVE_TL_BIN_MSG" : "@COULD_NOT_SAVE_OL_BIN_MSG"));
        if (r == 0) restore_setup_file(legacy, bits);
        return 7;
    }
    set_permission_bits(legacy, bits);
    return 0;
}

} // namespace

int convert_tool_text() {
    return convert_tool_table(true);
}

int convert_offset_text() {
    return convert_tool_table(false);
}
