// Math help beside an entry form: the chooser and the nine calculators on
// the screen's left, their diagram on the right. The operator edits values,
// pages through solutions and copies a value to the form.
#pragma once

// Runs math help; 1 when the operator copied a value into *value (F8),
// else 0. The value the form held comes in through *value for F7.
int vm_math_help(double* value);
