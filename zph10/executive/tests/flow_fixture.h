// Programs run through the block loop on the small inch machine of
// exec_fixture.h, with a drive root of their own: the job in c:\jobs\, the
// home directory c:\zph10\ (macro files). They run in the simulation
// environment as the job simulation harness runs them (nothing reaches a
// card; the files a program writes go to the test's root), unless a test
// asks for the machine.
#pragma once

#include <functional>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/sysvars.h"
#include "zph10/executive/user_file_names.h"
#include "zph10/setup/job_file.h"

class FlowTest : public ::testing::Test {
  protected:
    virtual bool on_machine() const { return false; }

    void SetUp() override {
        exec_fixture_setup();
        if (!on_machine()) {
            jp_set_environment(JP_ENV_SIMULATION);
            if (master_phase == CURRENT_STATE) jp_set_master_phase(EXEC_PHASE);
            if (master_phase == EXEC_PHASE) jp_set_master_phase(PARSE_PHASE);
            jpm_reset_parse();
            // The simulated card retires the ops it passes into the current state.
            jpm_reset_current_state_info(0, 1);
            for (int a = 0; a < 5; ++a)
                current_state_info->move_direction[a] = 0;
            {
                executive_ports p = installed_executive_ports();
                p.simulation_file_open = [](const char* path, const char* mode) {
                    return osi_fopen(path, mode);
                };
                install_executive_ports(p);
            }
        }
        for (int a = 0; a < 5; ++a)
            exec_info->position[a] = parse_info->reached_position[a] = 0.0;
        parse_ipmodal->mfunc_macro_level = -1; // as a job start leaves it
        ipmodal_mark_unchanged(parse_ipmodal);
        char tmpl[] = "/tmp/zph10_flow_XXXXXX";
        root_ = mkdtemp(tmpl);
        std::filesystem::create_directories(root_ + "/c/jobs");
        std::filesystem::create_directories(root_ + "/c/zph10");
        setenv("ZPH10_ROOT", (root_ + "/").c_str(), 1);
        ASSERT_EQ(cncreg_init(), 0);
        cncreg_clear();
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\jobs\\main.cnc");
        cncreg_set_home_directory("c:\\zph10\\");
        int status = 0;
        job_stream->cncf_stream = cncfs_create_stream(0, 1, &status);
        ASSERT_EQ(status, 0);
        messages.clear();
        graph_message[0] = '\0'; // another test's simulated message is not ours
        {
            executive_ports p = installed_executive_ports();
            p.job_message_display = [](const char* text) { messages.emplace_back(text); };
            install_executive_ports(p);
        }
        run_state.run_mode = 1;
        // A homed machine: Z may go up before M2 and M6.
        for (int a = 0; a < 5; ++a)
            job_data.homed[a] = 1;
        // Card commands of the parse go behind the motion, as in a job.
        card_ports link = installed_card_ports();
        link.queue_card_command = [](uint8_t* command, int* status) {
            queue_card_command(command, status);
        };
        link.enable_mask = [] { return static_cast<uint32_t>(master_ipmodal->enable_mask); };
        link.set_enable_mask = [](uint32_t mask) {
            ipm_store(master_ipmodal, master_ipmodal->enable_mask, static_cast<int32_t>(mask));
        };
        install_card_ports(link);
    }
    void TearDown() override {
        if (job_stream->data_file) {
            std::fclose(job_stream->data_file);
            job_stream->data_file = nullptr;
        }
        cncfs_destroy_stream(job_stream->cncf_stream);
        job_stream->cncf_stream = nullptr;
        saqs_clear(SAQS);
        op_buffer_clear(post_exec_queue);
        {
            executive_ports p = installed_executive_ports();
            p.job_message_display = nullptr;
            p.simulation_file_open = nullptr;
            install_executive_ports(p);
        }
        if (jp_environment == JP_ENV_SIMULATION) {
            jp_set_master_phase(EXEC_PHASE);
            jp_set_master_phase(CURRENT_STATE);
            jp_set_environment(JP_ENV_ACTUAL);
        }
        unsetenv("ZPH10_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void write(const std::string& rel, const std::string& text) const {
        std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(root_ + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A new parse of the channel (records reset) with a fresh line stream.
    void restart_parse() {
        cncfs_destroy_stream(job_stream->cncf_stream);
        jpm_reset_parse();
        int status = 0;
        job_stream->cncf_stream = cncfs_create_stream(0, 1, &status);
        ipmodal_mark_unchanged(parse_ipmodal);
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(root_ + "/" + rel); }

    // Runs c:\jobs\main.cnc holding `text` as the job runner does: line by
    // line at level 0 until the end of the file, M99 or the end of program.
    // Returns the block loop's last status (310 at the end of the file).
    int run(const std::string& text, const std::function<void(int)>& after = nullptr) {
        write("c/jobs/main.cnc", text);
        // A fresh stream: the old one would serve the previous text.
        int status = 0;
        ipmodal_mark_unchanged(parse_ipmodal);
        cncfs_destroy_stream(job_stream->cncf_stream);
        job_stream->cncf_stream = cncfs_create_stream(0, 1, &status);
        return feed_lines(nullptr, after);
    }

    // Feeds the job file's lines from line 1 through the job's block loop,
    // calling `before` and `after` (when given) with each line number around
    // it. Returns the block loop's last status: 310 at the end of the file,
    // 51 for an M99 that ended it.
    int feed_lines(const std::function<void(int)>& before = nullptr,
                   const std::function<void(int)>& after = nullptr) {
        int status = 0;
        const int program = cncreg_register_file(job_data.current_job_path);
        parse_info->top = 0;
        parse_info->stack_program[0] = program;
        parse_info->stack_line[0] = 1;
        cncfs_open_program(job_stream->cncf_stream, program, &status);
        if (status) return status;
        int last = 0;
        job_loop_watch watch;
        watch.before_line = [&](int line) {
            if (before) before(line);
        };
        watch.after_line = [&](int line, int line_status) {
            last = line_status;
            take_graph_message();
            if (after) after(line);
        };
        status = job_block_loop(1, &watch);
        if (status == 0) return last == STATUS_M99 ? STATUS_M99 : 310;
        return status;
    }

    // A simulated job message waits for the graph: collect it.
    static void take_graph_message() {
        if (!graph_message[0]) return;
        messages.emplace_back(graph_message);
        graph_message[0] = '\0';
    }

    static double var(int n) {
        int status = 0;
        const double v = get_system_variable(n, &status);
        EXPECT_EQ(status, 0) << "#" << n;
        return v;
    }

    static inline std::vector<std::string> messages;
    std::string root_;
};
