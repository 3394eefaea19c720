// The statuses the control reports through its status out-parameters: the
// job run, the executive, program calls, search and resume, program files,
// probing, the card and its command ring. Each is named here once, and the
// table below gives the message a job run ends with for it.
//
// Parse statuses (1..28, the parser's own texts) and the language file
// reader's statuses (TMSG_*) are separate number spaces and live with their
// units.
#pragma once

// The operator declined a program's question (or its value could not be
// set): the job ends there.
constexpr int STATUS_DECLINED = -1;
// Nothing to report: the step went through (or the job is still running).
constexpr int STATUS_NONE = 0;
// The job came to its end; also a short job's normal end.
constexpr int STATUS_FINISHED = 1;
// The card stopped at a travel limit switch.
constexpr int STATUS_LIMIT = 2;
// The operator cancelled (Esc, the console cancel), or the card reports a cancel.
constexpr int STATUS_CANCEL = 3;
// The card reports the job cancelled.
constexpr int STATUS_CARD_CANCELLED = 4;
// The card's stop codes that end a job as they come (the begin of a job
// hands a stop it finds on as the status): an abnormal stop.
// A stop code the control gives no meaning (the status display shows it as
// a fault of the card's processor).
constexpr int STATUS_CARD_STOP_UNDEFINED = 5;
// The card waits for a PLC bit or operation.
constexpr int STATUS_CARD_WAIT_PLC = 8;
// The card waits for cycle start.
constexpr int STATUS_CARD_WAIT_START = 9;
// The card runs a dwell.
constexpr int STATUS_CARD_DWELL = 10;
// The card reports a fault.
constexpr int STATUS_CARD_FAULT = 6;
// An axis stalled (following error).
constexpr int STATUS_STALL = 7;
// The card stopped at a sync record.
constexpr int STATUS_SYNC_STOP = 11;
// The card holds the motion at a probe stop: a contact.
constexpr int STATUS_PROBE_STOP = 12;
// The card stopped at a limit while jogging.
constexpr int STATUS_LIMIT_STOP = 15;
// An error already shown in a job message: the job listing opens.
constexpr int STATUS_REPORTED = 18;
// A block or a request refused, shown in a job message.
constexpr int STATUS_REFUSED = 19;
// Cutter compensation cannot go on.
constexpr int STATUS_COMP = 30;
// A canned cycle's words do not make a cycle.
constexpr int STATUS_CANNED = 40;
// Unknown machine parameter number.
constexpr int STATUS_PARM_UNKNOWN = 41;
// A subprogram could not be run. Nothing in the control reports it (a
// program call that fails reports 55, 235 or 236); the row keeps the
// message the job run ends with should a caller ever report it.
constexpr int STATUS_SUBPROGRAM = 50;
// M99: return from a subprogram or macro.
constexpr int STATUS_M99 = 51;
// M30/M2: end of the program.
constexpr int STATUS_END_OF_PROGRAM = 54;
// The file of a program call could not be opened.
constexpr int STATUS_CALL_NOT_OPENED = 55;
// A move beyond the work envelope or a soft limit.
constexpr int STATUS_TRAVEL_LIMIT = 60;
// G29 without a prior G28.
constexpr int STATUS_NO_PRIOR_G28 = 61;
// A thread's feed beyond an axis's or the vector's maximum rate.
constexpr int STATUS_THREAD_RATE = 71;
// An M function that cannot be used during a search.
constexpr int STATUS_NOT_IN_SEARCH = 101;
// The line searched for is not in the program.
constexpr int STATUS_SEARCH_LINE_NOT_FOUND = 102;
// The move needs Z homed first.
constexpr int STATUS_NOT_HOMED = 103;
// A program line could not be read: the job's block loop ends with it.
constexpr int STATUS_JOB_READ = 105;
// An M code nothing handles.
constexpr int STATUS_UNKNOWN_M = 106;
// The line searched for is inside a subprogram.
constexpr int STATUS_SEARCH_IN_EXTRACT = 107;
// The point to resume the job was not found.
constexpr int STATUS_RESUME_NOT_FOUND = 108;
// A fault stops the job. Nothing in the control reports it (the card's
// faults arrive as 6, 254 and 255); the row keeps the message the job run
// ends with should a caller ever report it.
constexpr int STATUS_FAULT = 111;
// A motor passed its temperature limit.
constexpr int STATUS_MOTOR_OVERTEMP = 120;
// An output file could not be opened.
constexpr int STATUS_OUTPUT_OPEN = 201;
// An output file could not be written.
constexpr int STATUS_OUTPUT_WRITE = 203;
// A digitizing patch file could not be written.
constexpr int STATUS_PATCH_FILE = 205;
// Out of memory.
constexpr int STATUS_NO_MEMORY = 210;
// The probe touched where no contact was expected.
constexpr int STATUS_UNEXPECTED_CONTACT = 230;
// The probe made no contact.
constexpr int STATUS_NO_CONTACT = 231;
// A probing cycle could not bring the probe clear of the part.
constexpr int STATUS_UNABLE_TO_CLEAR = 232;
// A probing cycle found no corner.
constexpr int STATUS_CORNER_NOT_FOUND = 233;
// A program calls itself.
constexpr int STATUS_RECURSIVE_CALL = 235;
// Programs called too deep.
constexpr int STATUS_CALLS_TOO_DEEP = 236;
// M99 with no call to return to.
constexpr int STATUS_RETURN_WITHOUT_CALL = 237;
// Digitizing: a wall too high to climb over.
constexpr int STATUS_WALL_TOO_HIGH = 234;
// A digitizing point outside the grid.
constexpr int STATUS_OUT_OF_GRID = 239;
// No grid point to digitize from.
constexpr int STATUS_NO_GRID_POINT = 240;
// A paired axis moved while the servos were off.
constexpr int STATUS_MANUAL_MOVEMENT = 241;
// The homing program refused while the waterjet input is active.
constexpr int STATUS_WATERJET_HOME = 242;
// A Z move refused while the waterjet input is active.
constexpr int STATUS_WATERJET_Z = 243;
// The card does not answer (mailbox time-out).
constexpr int STATUS_CARD_NO_ANSWER = 254;
// The card reports a fault state.
constexpr int STATUS_CARD_FAULT_STATE = 255;
// Command ring: a record was taken and the card's side had room.
constexpr int STATUS_RING_TAKEN = 301;
// Command ring: no room (or the card is in its fault state); a record taken
// with the card's side nearly full.
constexpr int STATUS_RING_FULL = 302;
// Command ring: nothing to take.
constexpr int STATUS_RING_EMPTY = 303;
// Command ring: a record whose class names no record class, never sent.
constexpr int STATUS_RING_REFUSED = 304;
// A program line past the end of the file.
constexpr int STATUS_END_OF_FILE = 310;
// A program file could not be read.
constexpr int STATUS_READ_ERROR = 311;
// A program file could not be opened.
constexpr int STATUS_OPEN_ERROR = 312;
// The program in memory is too small.
constexpr int STATUS_MEM_FILE_TOO_SMALL = 313;
// Conversational post: the program could not be posted (no program
// loaded, or a step it cannot post); the post leaves the reason.
constexpr int STATUS_POST_FAILED = 320;
// Conversational post: a silent writer reached a move.
constexpr int STATUS_POST_FIRST_MOTION = 321;
// Conversational post: the output file could not be written.
constexpr int STATUS_POST_WRITE = 322;

// The message a job run ends with for a status: the detail text key (or
// null), the cancel text key (or null for none), whether the card is stopped
// and whether it is a program error (the job listing opens).
struct status_message {
    int status;
    const char* detail;
    const char* cancel;
    bool stop;
    bool error;
};

// Every status with a message of its own, in ascending order.
extern const status_message STATUS_MESSAGES[];
extern const int STATUS_MESSAGE_COUNT;
// The message for any other status (its status field matches none): an
// abnormal stop, the card stopped.
extern const status_message STATUS_MESSAGE_OTHER;

// The table's row for `status`, or STATUS_MESSAGE_OTHER.
const status_message& status_message_for(int status);
