// Draws a main window with the ten soft keys, some screen content and an
// operator message, and writes what the screen shows to a PNG file.
//   screen_shot OUT.png [WIDTH HEIGHT] [SCHEME]
#include "platform/ui/ui.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_shot OUT.png [WIDTH HEIGHT] [SCHEME]\n");
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui_init(argc, argv);
    const int w = argc >= 4 ? std::atoi(argv[2]) : 800;
    const int h = argc >= 4 ? std::atoi(argv[3]) : 600;
    double scheme = argc >= 5 ? std::atof(argv[4]) : 2;
    ui_set_screen_size(w, h);

    TCncForm form;
    TBitmap offscreen(form.surface_width, form.surface_height);
    form.on_paint = [&](TCanvas& c) { c.draw(form.surface_left, form.surface_top, offscreen); };
    gr_attach_screen(&form, &offscreen);
    scr_set_scheme_parameter(&scheme);
    scr_graphics_init(1);

    // Screen content: readout and status frames, a title, a graph arc.
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    for (const scr_region_t* r :
         {&region_readout, &region_status, &region_op_window, &region_body}) {
        scr_set_viewport(region_full);
        SetDrawColor(scr_colors[SC_FRAME]);
        scr_rect(r->left, r->top, r->right, r->bottom, 0);
    }
    scr_set_viewport(region_readout);
    mlgt_set_font_size(24);
    const char* axes[] = {"X    12.3456", "Y    -4.5000", "Z     0.0000"};
    SetDrawColor(scr_colors[SC_TEXT]);
    for (int i = 0; i < 3; ++i)
        mlgt_draw_text(axes[i], 20, 20 + 50 * i, 0);
    mlgt_set_font_size(12);
    scr_set_viewport(region_body);
    mlgt_set_text_justify(0, 0);
    draw_centered_text("Main menu", 10);
    mlgt_set_text_justify(-1, 0);
    scr_circle(520, 120, 60, 0);
    SetDrawColor(scr_colors[SC_ON]);
    scr_arc(460, 60, 580, 180, 0, 135);

    const char* captions[] = {"Load\\Job", "Run",     "Manual", "Tool\\Offsets", "Part\\Setup",
                              "Graph",     "Utility", "Setup",  "Vantorix",      "Exit"};
    for (int i = 0; i < 10; ++i)
        softkey_set_cell(i + 1, captions[i], 0, 0, 0);
    show_message("Job loaded: DEMO.NC", 0);
    ui_app()->process_messages();

    // The message window is a window of its own: put it over the main one.
    TBitmap shot, msg;
    form.grab(shot);
    message_form()->grab(msg);
    shot.canvas()->draw(message_form()->left() - form.left(), message_form()->top() - form.top(),
                        msg);
    if (!shot.save_to_file(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[1], shot.width(), shot.height());
    return 0;
}
