// Texts of the numbered operator messages of the extended PLC, read from
// plcmsg.txt in the current directory.
#pragma once

// A message text is given only while the extended PLC is active (the base
// port's plc_active).

// 0 on success or when the file does not exist; 1 on a line without a leading
// number or when memory runs out (the list is then empty).
int plc_msg_load();
// Text of the message number, null when there is none or the extended PLC is
// not active. The text keeps its line ending when it had room for it.
const char* plc_msg_lookup(long number);
void plc_msg_free();
// True once the file was read to its end.
bool plc_msg_file_read();

inline int plc_msg_kind(long code) {
    return static_cast<int>(code & 0xFF);
}
inline long plc_msg_number(long code) {
    return code >> 8;
}
