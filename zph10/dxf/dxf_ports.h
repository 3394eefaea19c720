// The drawing layer's port record: the two operator screens a caller may
// answer in its place (both empty means the real screens run). Nothing
// above this layer needs a way down into it otherwise.
#pragma once

struct dxf_ports {
    // The engraving form: true when accepted with valid parameters.
    bool (*engrave_form)() = nullptr;
    // The entry screen on the first operation made from a drawing (its
    // operation type): true when accepted.
    bool (*edit_first_op)(int type) = nullptr;
};

void install_dxf_ports(const dxf_ports& ports);
const dxf_ports& installed_dxf_ports();
