/*
 * Turns the status a job run ends with into the texts to show and two decisions: whether to stop
 * the card and whether to open the job listing. The data is a constant table searched by status
 * number, with one separate row as the fallback, so a lookup gives a row for any int and changes
 * no state. Callers get a reference into this static data, not a copy to free.
 */
#include "zph10/base/job_status.h"

#include <climits>

namespace {

// Each row that has a detail text pairs it with this general cancel text; a few rows use it alone.
constexpr const char* CANCELLED = "@JOB_CANCELLED_MESSAGE";

} // namespace

// Rows are filled by position: status, detail, cancel, stop, error. The last two are both bool, so
// swapping them still compiles but changes what the job's end does. Either text may be null, and
// both are for 18 and 55, so test each before use.
const status_message STATUS_MESSAGES[] = {
    {STATUS_NONE, nullptr, "@ABNORMAL_STOP_MESSAGE", false, false},
    {STATUS_FINISHED, nullptr, "@JOB_FINISHED_MESSAGE", false, false},
    {STATUS_LIMIT, nullptr, "@LIMIT_CANCEL_MESSAGE", false, false},
    {STATUS_CANCEL, nullptr, "@OPER_CANCEL_MESSAGE", true, false},
    {STATUS_CARD_CANCELLED, nullptr, CANCELLED, false, false},
    {STATUS_CARD_STOP_UNDEFINED, nullptr, "@ABNORMAL_STOP_MESSAGE", false, false},
    {STATUS_CARD_FAULT, nullptr, "@FAULT_CANCEL_MESSAGE", false, false},
    {STATUS_STALL, nullptr, "@STALL_CANCEL_MESSAGE", false, false},
    {STATUS_CARD_WAIT_PLC, nullptr, "@ABNORMAL_STOP_MESSAGE", false, false},
    {STATUS_CARD_WAIT_START, nullptr, "@ABNORMAL_STOP_MESSAGE", false, false},
    {STATUS_CARD_DWELL, nullptr, "@ABNORMAL_STOP_MESSAGE", false, false},
    {STATUS_PROBE_STOP, nullptr, "@PROBE_CONTACT_NOT_EXPECTED_MSG", true, false},
    {STATUS_LIMIT_STOP, nullptr, "@LIMIT_CANCEL_MESSAGE", false, false},
    // The job message already said what went wrong.
    {STATUS_REPORTED, nullptr, nullptr, true, true},
    {STATUS_REFUSED, nullptr, CANCELLED, true, true},
    {STATUS_COMP, nullptr, "@COMP_ERROR_MESSAGE", true, false},
    {STATUS_CANNED, nullptr, "@CANNED_ERROR_MESSAGE", true, true},
    {STATUS_PARM_UNKNOWN, nullptr, "@PARM_ERROR_MESSAGE", true, true},
    {STATUS_SUBPROGRAM, "@SUBR_ERROR_MESSAGE", CANCELLED, true, false},
    {STATUS_CALL_NOT_OPENED, nullptr, nullptr, true, true},
    {STATUS_TRAVEL_LIMIT, nullptr, "@LIMIT_CANCEL_MESSAGE", true, true},
    {STATUS_THREAD_RATE, nullptr, "@CANNED_ERROR_MESSAGE", true, true},
    {STATUS_NOT_IN_SEARCH, nullptr, "@SEARCH_FAILURE_MESSAGE", true, false},
    {STATUS_SEARCH_LINE_NOT_FOUND, "@SEARCH_LINE_NOT_FOUND_MESSAGE", CANCELLED, true, false},
    {STATUS_NOT_HOMED, "@Z_HOME_ERROR_MESSAGE", CANCELLED, true, false},
    {STATUS_JOB_READ, "@JOB_READ_ERR_MESSAGE", CANCELLED, true, false},
    {STATUS_UNKNOWN_M, nullptr, CANCELLED, true, true},
    {STATUS_SEARCH_IN_EXTRACT, nullptr, "@SEARCH_FOUND_LINE_IN_SUB_MESSAGE", true, false},
    {STATUS_RESUME_NOT_FOUND, nullptr, "@JCON_FAILURE_MESSAGE", true, false},
    {STATUS_FAULT, nullptr, "@FAULT_CANCEL_MESSAGE", true, false},
    {STATUS_MOTOR_OVERTEMP, nullptr, "@OVERTEMP_CANCEL_MESSAGE", true, false},
    {STATUS_NO_MEMORY, nullptr, "@OUT_OF_MEMORY", true, false},
    {STATUS_UNEXPECTED_CONTACT, nullptr, "@PROBE_CONTACT_NOT_EXPECTED_MSG", true, false},
    {STATUS_NO_CONTACT, nullptr, "@PROBE_NO_CONTACT_MESSAGE", true, false},
    {STATUS_RECURSIVE_CALL, "@ILLEGAL_RECURS_MESSAGE", CANCELLED, true, true},
    {STATUS_CALLS_TOO_DEEP, "@CALL_TOO_DEEP_MESSAGE", CANCELLED, true, true},
    {STATUS_MANUAL_MOVEMENT, nullptr, "@MANUAL_MOVEMENT_MESSAGE", true, false},
    {STATUS_WATERJET_HOME, nullptr, "@WATERJET_HOME_MESSAGE", true, false},
    {STATUS_WATERJET_Z, nullptr, "@WATERJET_Z_MESSAGE", true, false},
    {STATUS_CARD_NO_ANSWER, nullptr, "@FAULT_CANCEL_MESSAGE", false, false},
    {STATUS_CARD_FAULT_STATE, nullptr, "@FAULT_CANCEL_MESSAGE", false, false},
    {STATUS_READ_ERROR, "@READ_ERROR_MESSAGE", CANCELLED, true, false},
    {STATUS_OPEN_ERROR, "@COULD_NOT_OPEN_FMT", CANCELLED, true, false},
    {STATUS_MEM_FILE_TOO_SMALL, "@MEM_FILE_TOO_SMALL_MESSAGE", CANCELLED, true, false},
};

// Counted here because the header declares the array without a size, so sizeof works on it only
// where the rows are visible.
const int STATUS_MESSAGE_COUNT =
    static_cast<int>(sizeof STATUS_MESSAGES / sizeof STATUS_MESSAGES[0]);

// Shares its text with the row for status 0 but has stop set, so an unlisted status such as 11
// stops the card while 0 does not.
const status_message STATUS_MESSAGE_OTHER = {INT_MIN, nullptr, "@ABNORMAL_STOP_MESSAGE", true,
                                             false};

const status_message& status_message_for(int status) {
    // The first match wins, so a second row for the same status would never be reached.
    for (int i = 0; i < STATUS_MESSAGE_COUNT; ++i)
        if (STATUS_MESSAGES[i].status == status) return STATUS_MESSAGES[i];
    return STATUS_MESSAGE_OTHER;
}
