#include "setupconv/conversions.h"

#include "setupconv/conv_console.h"
#include "setupconv/conv_files.h"
#include "setupconv/conv_setup.h"
#include "setupconv/legacy_text.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* LEGACY_CFG = "ZPH10.CFG";
constexpr const char* LEGACY_JOB = "ZPH10.JOB";
constexpr const char* LEGACY_PRM = "ZPH10.PRM";
constexpr const char* LEGACY_TL = "ZPH10.TL";
constexpr const char* LEGACY_OL = "ZPH10.OL";

int fail(const char* key)
{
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

    int make(const char* name, unsigned bits)
    {
        int r = backup_setup_file(name);
        items[count++] = {name, bits, r};
        return r;
    }
    void restore()
    {
        for (int i = 0; i < count; ++i)
            if (items[i].result == 0)
                restore_setup_file(items[i].name, items[i].bits);
    }
};

// Saves through the setup-file units under the chosen set's name: the mill
// names are theirs; a lathe file is written in a staging directory and moved.
template <class Save> bool save_under_set_name(const char* ext, Save save)
{
    setup_failed = 0;
    if (!lathe_file_set())
        return save("") && !setup_failed;
    StagingDir staging;
    if (!staging.ok())
        return false;
    std::string mill_name = std::string("zph10m.") + ext;
    return save(staging.prefix()) && !setup_failed
           && staging.move_out(mill_name, set_file_name(ext));
}

} // namespace

int create_default_config(bool readout_only)
{
    default_config(readout_only);
    unsigned bits = file_permission_bits(LEGACY_CFG);
    int r = backup_setup_file(LEGACY_CFG);
    if (r < 0)
        return fail("@BACKUP_FAILURE_MSG");
    setup_failed = 0;
    if (!conv_save_config_file() || setup_failed) {
        std::printf("%s\n", conv_text("@COULD_NOT_SAVE_CONFIG_BIN_MSG"));
        if (r == 0)
            restore_setup_file(LEGACY_CFG, bits);
        return 7;
    }
    set_permission_bits(LEGACY_CFG, bits);
    return 0;
}

int convert_config_text(bool config_only)
{
    default_config(false);
    conv_alloc_job_data();
    job_defaults();
    if (!machine_info && machine_info_alloc() != 0)
        return 7;
    for (double& p : machine_info->p)
        p = 0.0;
    default_parameters();

    int status = 0;
    std::string message;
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
        backups.restore();
        return 7;
    }

    setup_failed = 0;
    if (!conv_save_config_file() || setup_failed) {
        std::printf("%s\n", conv_text("@COULD_NOT_SAVE_CONFIG_BIN_MSG"));
        backups.restore();
        return 7;
    }
    if (!config_only) {
        if (!save_under_set_name("job", [](const char* dir) { return save_job_file(dir); })) {
            std::printf("%s\n", conv_text("@COULD_NOT_SAVE_JOB_BIN_MSG"));
            backups.restore();
            return 7;
        }
        if (!save_under_set_name("prm", [](const char* dir) { return save_parameter_file(dir); })) {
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

int convert_tool_table(bool tools)
{
    conv_alloc_tool_tables();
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
    if (r < 0)
        return fail("@BACKUP_FAILURE_MSG");
    setup_failed = 0;
    int written = tools ? save_tool_library("") : save_offset_library("");
    if (written != 1 || setup_failed) {
        std::printf("%s\n",
                    conv_text(tools ? "@COULD_NOT_SAVE_TL_BIN_MSG" : "@COULD_NOT_SAVE_OL_BIN_MSG"));
        if (r == 0)
            restore_setup_file(legacy, bits);
        return 7;
    }
    set_permission_bits(legacy, bits);
    return 0;
}

} // namespace

int convert_tool_text()
{
    return convert_tool_table(true);
}

int convert_offset_text()
{
    return convert_tool_table(false);
}
