// Text export of digitize data files: X, Y, Z point lines for CAD with the
// recorded rotary angles undone, rows separated by empty lines and the grid
// points a traverse skipped filled back in.
#pragma once

#include <string>

struct dig_header {
    int type = 1; // 0 grid, 1 CAM or radial, 2 5-axis directed
    double rotation = 0; // coordinate rotation, radians
    int first_x = 0;     // 1 rows along X
    double x_step = 0, y_step = 0, z_step = 0;
    double a_angle = 0, b_angle = 0; // degrees
    double a_centre_y = 0, a_centre_z = 0;
    double b_centre_x = 0, b_centre_z = 0;
    double wcs[5] = {};
};

struct dig_point {
    double x = 0, y = 0, z = 0, a = 0, b = 0;
};

bool is_digitize_file(const std::string& path);
// False when the file cannot be opened.
bool read_dig_header(const std::string& path, dig_header* header);
// The number at the start of text (after blanks): an optional sign, digits
// and one point; false when there is none.
bool parse_number_word(const char* text, double* value);
// Takes the x, y, z, a, b words of a lower-case line into the point.
void parse_point_words(dig_point* point, const std::string& line);
void transform_point(const dig_header& header, const dig_point& point, dig_point* out);
// 0, 1 when the input cannot be opened, 2 when the output cannot be opened
// or written whole, 3 when the output would be the input itself.
int export_dig_text(const std::string& output, const std::string& input);
// True when the output path names the input file itself (a ".txt" input):
// such a file is never converted onto itself.
bool text_export_onto_input(const std::string& output, const std::string& input);
// Digitize menu F6: converts the marked files of the job directory.
void digitize_to_text();
