// Request codes of the PLC driver device (ioctl encoding, type letter 'p') and
// the sizes of the blocks they carry. Shared by the control and the drivers.
#pragma once

#include <cstdint>

namespace hw {

constexpr unsigned long PLC_REQ_IDENTIFY = 0xC0017001;
constexpr unsigned long PLC_REQ_3 = 0x00007003;
constexpr unsigned long PLC_REQ_LOAD_PROGRAM = 0x40147008;
constexpr unsigned long PLC_REQ_STOP = 0x4004700B;
constexpr unsigned long PLC_REQ_RUN = 0x4004700C;
constexpr unsigned long PLC_REQ_REGISTER_REGION = 0x40247010;
constexpr unsigned long PLC_REQ_START_VALUES = 0x40107013;
constexpr unsigned long PLC_REQ_SET_PARAMETER = 0x400C7015;
constexpr unsigned long PLC_REQ_READ_STATE = 0xDD787017;
constexpr unsigned long PLC_REQ_SET_BIT = 0x40107018;
constexpr unsigned long PLC_REQ_GET_BIT = 0xC0107019;
constexpr unsigned long PLC_REQ_GET_BYTE = 0xC010701B;
constexpr unsigned long PLC_REQ_MESSAGE_CODE = 0x4004701C;
constexpr unsigned long PLC_REQ_READ_ANALYZER = 0xC248701D;
constexpr unsigned long PLC_REQ_WRITE_ANALYZER = 0x4248701E;
constexpr unsigned long PLC_REQ_WRITE_HANDWHEELS = 0x41A0701F;
constexpr unsigned long PLC_REQ_READ_HANDWHEELS = 0xC1A07020;
constexpr unsigned long PLC_REQ_READ_STATUS_BLOCK = 0xC1807021;
constexpr unsigned long PLC_REQ_READ_INFO_BLOCK = 0xC0187022;

constexpr int PLC_NAME_SIZE = 80;
constexpr int PLC_PROGRAM_RECORD_SIZE = 20;
constexpr int PLC_REGION_RECORD_SIZE = 36;
constexpr int PLC_STATE_SIZE = 7544;
constexpr int PLC_BIT_RECORD_SIZE = 16;
constexpr int PLC_ANALYZER_SIZE = 584;
constexpr int PLC_HANDWHEEL_SIZE = 416;
constexpr int PLC_STATUS_BLOCK_SIZE = 384;
constexpr int PLC_INFO_BLOCK_SIZE = 24;

// The data size encoded in a request code.
constexpr int plc_request_size(unsigned long request) {
    return int((request >> 16) & 0x3FFF);
}

// Program record: on a 64-bit build the words' address does not fit the
// 32-bit field at offset 4; its high half goes into offset 16, which a 32-bit
// build leaves 0, so the 32-bit layout is unchanged.
constexpr int PLC_PROG_ADDR_LOW = 4;
constexpr int PLC_PROG_BYTES = 8;
constexpr int PLC_PROG_ONE = 12;
constexpr int PLC_PROG_ADDR_HIGH = 16;

} // namespace hw
