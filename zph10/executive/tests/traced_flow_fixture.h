// Jobs through the block loop on the small inch machine of flow_fixture.h,
// the moves the execution side carries out handed to a trace function as
// they go; each run a new job at a hold-back of its own.
#pragma once

#include <string>

#include "flow_fixture.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/setup/tool_files.h"

class TracedFlowTest : public FlowTest {
  protected:
    using trace_fn = void (*)(const op_node*, const segment_record*);
    explicit TracedFlowTest(trace_fn trace) : trace_(trace) {}

    void SetUp() override {
        FlowTest::SetUp();
        alloc_tool_tables();
        executive_ports p = installed_executive_ports();
        p.trace_segment = trace_;
        install_executive_ports(p);
    }
    void TearDown() override {
        executive_ports p = installed_executive_ports();
        p.trace_segment = nullptr;
        install_executive_ports(p);
        machine_info->p[99] = 0;
        FlowTest::TearDown();
    }

    // Runs `text` as a new job with parameter 99 at `hold`: the queues as the
    // last job left them (refused, perhaps) cleared, the messages too, and a
    // new parse from the origin. Returns the block loop's last status.
    int run_new_job(const std::string& text, int hold) {
        machine_info->p[99] = hold;
        messages.clear();
        saqs_clear(SAQS);
        op_buffer_clear(post_exec_queue);
        restart_parse();
        for (int a = 0; a < 5; ++a)
            exec_info->position[a] = parse_info->reached_position[a] = 0.0;
        return run(text);
    }

  private:
    trace_fn trace_;
};
