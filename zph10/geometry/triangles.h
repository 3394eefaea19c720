// Triangle solutions. Angles in radians; side a lies opposite angle A, b
// opposite B, c opposite C. Each returns its error code (0 success) and
// writes results only on success.
#pragma once

#include "zph10/geometry/geometry.h"

// The oblique solvers take an angle within tolerance of this as a right angle.
constexpr double TG_RIGHT_ANGLE_TEST = 1.570797;

int sssoblique(double a, double b, double c, double* A, double* B, double* C);
int sasoblique(double a, double b, double C, double* c, double* A, double* B);
int asaoblique(double c, double A, double B, double* a, double* b, double* C);
int saaoblique(double a, double A, double B, double* b, double* c, double* C);
int ssaoblique(double a, double b, double A, double* C, double* B, double* c);
// One angle a right angle and two further values given (unknown ones 0);
// fills in the rest in place.
int righttriangle(double* A, double* B, double* C, double* a, double* b, double* c);
