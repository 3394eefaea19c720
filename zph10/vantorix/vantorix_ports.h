// The conversational feature's way up to the layers above it: posting a
// program into a G-code file and the DXF import into the editor.
#pragma once

struct vantorix_ports {
    // The Post command: saves, checks and posts the program list; the posted
    // file becomes the current job. 0, or the failing status (its message
    // shown). Unset: posting is not available.
    int (*post_program)() = nullptr;
    // The graph preview of the program list through the job run's
    // simulation path (view: the graph's first view). Status of the post.
    int (*graph_program)(int view) = nullptr;
    // Opens the DXF import window; the chosen chains become line and arc
    // operations inserted into the program list at index insert_at. Returns
    // the number inserted, 0 when cancelled, negative on error. Unset: "not
    // available".
    int (*dxf_insert_ops)(int insert_at) = nullptr;
};

// Replaces the whole record.
void install_vantorix_ports(const vantorix_ports& ports);
const vantorix_ports& installed_vantorix_ports();
