/*
 * Moves records through the ring in the dual-port memory, whose read and write positions are
 * shared with the card. A record's first byte is its class, and the class alone decides how many
 * bytes are sent. card_ring_send makes one attempt and reports a full ring; send_card_record
 * repeats it until the record is taken, refused, cancelled or timed out. Equal positions mean an
 * empty ring, so a sender always leaves at least 16 bytes free.
 */
#include "zph10/card/card_commands.h"

#include <cassert>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dp_access.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"

namespace {

int g_class_size[CARD_RECORD_CLASSES] = {96, 32, 32, 32, 112, 96, 32, 16,
                                         96, 32, 32, 32, 16,  96, 96};

// Classes that are sent even while the card state reads 6. The others get STATUS_RING_FULL then,
// so send_card_record keeps retrying them.
bool always_taken(int record_class) {
    return record_class == 0 || record_class == 4 || record_class == 5 || record_class == 8 ||
           record_class == 9 || record_class == 13;
}

} // namespace

int card_class_size(int record_class) {
    assert(record_class >= 0 && record_class < CARD_RECORD_CLASSES);
    return g_class_size[record_class];
}

void card_set_class_size(int record_class, int size) {
    assert(record_class >= 0 && record_class < CARD_RECORD_CLASSES);
    // Positions are stored in units of 16 bytes, and even an empty ring refuses a record as large
    // as itself.
    assert(size > 0 && size % 16 == 0 && size < DP_RING_SIZE);
    g_class_size[record_class] = size;
}

void card_ring_send(const uint8_t* record, int* status) {
    const int record_class = record[0];
    if (record_class >= CARD_RECORD_CLASSES) {
        *status = STATUS_RING_REFUSED;
        return;
    }
    if (!always_taken(record_class) && servo_card_state(dual_card_index) == 6) {
        *status = STATUS_RING_FULL;
        return;
    }
    const int r = dual_ring_read_pos();
    const int w = dual_ring_write_pos();
    const int n = card_class_size(record_class);
    int room = r == w ? DP_RING_SIZE : r - w;
    // Read position 32 and write position 64 give -32, which becomes DP_RING_SIZE - 32 free bytes.
    if (room < 0) room += DP_RING_SIZE;
    if (room <= n) {
        *status = STATUS_RING_FULL;
        return;
    }
    for (int i = 0; i < n; ++i)
        dp_store(dual_port, (w + i) % DP_RING_SIZE, record[i]);
    // Moved last, so that the card never sees a position that covers bytes not yet written.
    dual_set_ring_write_pos((w + n) % DP_RING_SIZE);
    *status = STATUS_NONE;
}

void card_ring_receive(uint8_t* buffer16, int* status) {
    const int r = dual_ring_read_pos();
    const int w = dual_ring_write_pos();
    if (r == w) {
        *status = STATUS_RING_EMPTY;
        return;
    }
    for (int i = 0; i < 16; ++i)
        buffer16[i] = dp_load(dual_port, (r + i) % DP_RING_SIZE);
    dual_set_ring_read_pos((r + 16) % DP_RING_SIZE);
    // Free space before this record was taken, from the old read position. At 64 bytes or less the
    // status is STATUS_RING_FULL, although the record was delivered and consumed.
    int room = r - w;
    if (room < 0) room += DP_RING_SIZE;
    *status = room >= 65 ? STATUS_RING_TAKEN : STATUS_RING_FULL;
}

void card_ring_flush() {
    dual_set_ring_read_pos(dual_ring_write_pos());
}

void send_card_record(const uint8_t* record, int* status) {
    int result;
    const uint32_t start = ms_clock();
    for (;;) {
        card_ring_send(record, &result);
        // Only a full ring is worth another attempt.
        if (result == STATUS_NONE || result == STATUS_RING_REFUSED) break;
        if (card_cancel_requested()) {
            result = STATUS_CANCEL;
            break;
        }
        // A card that takes nothing must not hold the control, not even
        // inside the background pass.
        if (ms_since(start) > CARD_RING_TIMEOUT_MS) {
            dual_set_byte_1012(0);
            dual_set_card_state(STATUS_CARD_NO_ANSWER);
            result = STATUS_CARD_NO_ANSWER;
            break;
        }
        if (!card_in_background_pass()) {
            int pass = card_background_pass();
            (void)pass;
        }
        card_wait_round();
    }
    if (status) *status = result;
}

void send_setup_record(const uint8_t* record, int* status) {
    send_card_record(record, status);
}
