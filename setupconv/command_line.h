// The converter's command line: a switch and an optional word.
#pragma once

// Runs the program; returns its exit status.
int conv_main(int argc, char** argv);
