// The services of the layers above the laser screens, installed once at
// start-up by the shell's top: the keys that act in every menu and the
// status windows. Unset entries do nothing.
#pragma once

struct laser_ports {
    // True when the key was taken (override keys of the configuration menus).
    bool (*override_keys)(int key) = nullptr;
    void (*hide_status_windows)() = nullptr;
    void (*restore_status_windows)() = nullptr;
    // The operator's answers: ask shows translated lines and returns the key
    // pressed; report shows one translated text until a key comes. Unset:
    // the message window.
    int (*ask)(const char* const* lines, int count) = nullptr;
    void (*report)(const char* text) = nullptr;
};

void install_laser_ports(const laser_ports& ports);
const laser_ports& laser_ports();
