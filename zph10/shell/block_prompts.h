// The operator side of block execution: the INPUT prompt in the message
// window, the resume prompt and the status window messages.
#pragma once

// The prompts, as entries of the executive's port record.
struct executive_ports;
void block_prompts_executive_ports(executive_ports& ports);
