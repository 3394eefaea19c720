// The operator side of block execution: the INPUT prompt in the message
// window, the resume prompt and the status window messages.
#pragma once

// Installs the prompts into block execution (start-up).
void install_block_prompts();
