// Automatic servo tuning: the analyses of the captured tuning moves (mean
// PID output, friction and gravity gains, maximum rate and acceleration
// time, acceleration gain), the result file autotune.out and its reader.
#pragma once

#include <string>

constexpr const char* AUTOTUNE_FILE = "autotune.out";

// Mean of the PID output of the captured records whose time stamp lies
// strictly between t_lo and t_hi (0 when none).
double mean_pid_output(int count, long t_lo, long t_hi);
// Kv1 and Kg from the mean outputs of a move each way; true when the
// friction is excessive (Kv1 above 35 before it is limited).
bool friction_gains(double m_plus, double m_minus, int* kv1, int* kg);
// Maximum rate (units per minute) and acceleration time (s) of a
// full-effort move; 0, or -1 when the data does not allow it.
int analyse_max_rate(int axis, double start, double* max_rate, double* accel);
int analyse_max_rate_drive(int axis, double* max_rate, double* accel);
void set_max_rate(double rate, int axis);
double max_tuned_accel(const double accel[5]);
void compute_ka(const double accel[5], double max_accel);
// The acceleration gain base (1..64, 48 when unset) and the travel of the
// tuning moves of an axis.
int accel_gain_base(int axis);
double tuning_travel(int axis);

// Appends one run (heading when new, comment line, a row per driven axis)
// through a temporary file; false when the write failed (the old file stays).
bool write_autotune_file(const char* name, const char* time_text);
// What autotune.out suggests per axis; 1 when read, 0 (all zero) when the
// file is missing or a line does not scan.
struct autotune_suggestion {
    double sa[5] = {}, max_rate[5] = {}, suggest_accel[5] = {};
    int ka[5] = {}, kv1[5] = {}, kg[5] = {};
    std::string comment;
};
int read_autotune_file(autotune_suggestion* out);

// One captured test move (kind 0 full effort, 2 a feed move, 3 a feed move
// there and back); the number of records captured.
int tune_move(int kind, int axis, int density, double target, double feed);
// Where the last tuning move failed; status out: the failed step's status
// (the records captured for TUNE_MOVE_CAPTURE).
enum tune_move_stage { TUNE_MOVE_DONE, TUNE_MOVE_PREPARE, TUNE_MOVE_SEND, TUNE_MOVE_CAPTURE };
tune_move_stage tune_move_failure(int* status);
// F5 of the PID screen: the prompt, then the tuning of every driven axis
// (the variant of the drive card on firmware kind 2); 1 when completed.
int autotune_run(const char* directory);
// Why the last run was cancelled, as shown to the operator ("" when it was
// not, or the operator declined).
const std::string& autotune_failure();
