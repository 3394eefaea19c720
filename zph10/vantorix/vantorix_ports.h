// The conversational feature's way up to the layers above it: posting a
// program into a G-code file and the DXF import into the editor.
#pragma once

struct vantorix_ports {
    // Posts the program list into the file (preview: for the graph, which
    // keeps the job as it is); 0, or the failing status with its text in
    // *error (at most error_size characters). Unset: posting is not
    // available.
    int (*post_to_file)(const char* output_path, int preview, char* error,
                        int error_size) = nullptr;
    // Opens the DXF import window; the chosen chains become line and arc
    // operations inserted into the program list at index insert_at. Returns
    // the number inserted, 0 when cancelled, negative on error. Unset: "not
    // available".
    int (*dxf_insert_ops)(int insert_at) = nullptr;
};

// Replaces the whole record.
void install_vantorix_ports(const vantorix_ports& ports);
const vantorix_ports& installed_vantorix_ports();
