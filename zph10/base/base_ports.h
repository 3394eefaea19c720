// The base layer's one way up: the event pump, machine parameters, message
// window, the language file's texts and the message log.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

#include <cstdint>
#include <ctime>

struct base_ports {
    // Runs once per round of delay_ms: the event pump. It may wait up to about
    // 1 ms for events. Unset: the delay sleeps briefly instead.
    void (*delay_pump)() = nullptr;
    // Reads machine parameter `number` for the message log (140 log level,
    // 141 and 142 log length); false while the parameters are not loaded.
    bool (*log_param)(int number, double* value) = nullptr;
    // Shows an operator message of the message log for ms milliseconds.
    // Unset: the text goes to standard error.
    void (*log_show)(const char* text, int ms) = nullptr;
    // The translated text of a message key for the file layer, which sits
    // below the language file's lookup: a printf format taking the arguments
    // of `english` (the caller's own text), or `english` when the translation
    // takes others. Unset: `english`.
    const char* (*translate_format)(const char* key, const char* english) = nullptr;
    // Keeps an operator message in the message log (the file layer's
    // refusals). Unset: not kept.
    void (*log_keep)(const char* text) = nullptr;
    // Whether the extended PLC is active: its numbered messages have texts
    // only then. Unset: not active.
    bool (*plc_active)() = nullptr;

    // ---- the clock's sources; unset: the system's clocks. Tests and the
    // job simulation set them through set_ms_clock_source and
    // set_wall_clock_source (clock.h). ----
    // Milliseconds of a monotonic clock.
    uint64_t (*monotonic_ms)() = nullptr;
    // Seconds since the epoch: the calendar.
    std::time_t (*wall_clock)() = nullptr;
};

// Replaces the whole record.
void install_base_ports(const base_ports& ports);
const base_ports& installed_base_ports();
