// Math help of the entry forms: the calculators that find a value for the
// field under the cursor.
#pragma once

// 1 when the operator copied a value into *value, 0 otherwise.
int vm_math_help(double* value);
