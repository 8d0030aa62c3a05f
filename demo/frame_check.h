/* The board demo's check of a framed stream from serput, one received byte at a time.

   The stream: the length n + 6 as four bytes, least significant first (the field counts itself
   and the two sum bytes); the n data bytes; their sum modulo 65536 as two bytes, least
   significant first. The data bytes are summed as they pass and not kept, so the program takes
   streams far longer than its RAM, up to FRAME_MAX_DATA bytes. */
#ifndef FRAME_CHECK_H
#define FRAME_CHECK_H

#include <stdint.h>

#define FRAME_LENGTH_BYTES 4u
#define FRAME_SUM_BYTES 2u
#define FRAME_OVERHEAD (FRAME_LENGTH_BYTES + FRAME_SUM_BYTES)
/* A length field above this is taken for a damaged one: waiting for its data would hang. */
#define FRAME_MAX_DATA (16u * 1024u * 1024u)
/* Room for the longest report line, its "\r\n" and the terminating zero. */
#define FRAME_REPORT_ROOM 96u

enum frame_state {
    FRAME_MORE,       /* the stream goes on */
    FRAME_SUM_OK,     /* complete, and the sum matched */
    FRAME_SUM_BAD,    /* complete, but the sum did not match */
    FRAME_BAD_LENGTH, /* the length field is below 6 or above FRAME_MAX_DATA + 6 */
};

struct frame_check {
    uint32_t taken;        /* stream bytes taken so far */
    uint32_t length;       /* the length field, n + 6, once its four bytes are in */
    uint16_t sum;          /* of the data bytes taken */
    uint16_t received_sum; /* the stream's own sum, once its bytes are in */
};

void frame_check_start(struct frame_check* check);
/* Takes the next byte of the stream. After an answer other than FRAME_MORE the check is over;
   start it again for the next stream. */
enum frame_state frame_check_take(struct frame_check* check, uint8_t byte);
/* The answer line for a finished check, ending in "\r\n":
     "received 2048 bytes, checksum 0x1a2b OK"
     "received 2048 bytes, checksum 0x1a2b BAD (the stream says 0x1a2c)"
     "length field 3 BAD: a stream has 6 to 16777222 bytes" */
void frame_check_report(const struct frame_check* check, enum frame_state state,
                        char report[FRAME_REPORT_ROOM]);

#endif
