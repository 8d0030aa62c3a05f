/*
 * Checks a framed stream byte by byte, holding only counters and sums, then words the result as
 * one line of text. The start function must clear the state before each stream, because the
 * position of a byte alone decides whether it is length, data or sum. The report reads the same
 * state afterwards, so it has to be made before the next start.
 */
#include "frame_check.h"

void frame_check_start(struct frame_check* check) {
    check->taken = 0;
    check->length = 0;
    check->sum = 0;
    check->received_sum = 0;
}

enum frame_state frame_check_take(struct frame_check* check, uint8_t byte) {
    const uint32_t at = check->taken++;
    if (at < FRAME_LENGTH_BYTES) {
        check->length |= (uint32_t)byte << (8u * at);
        if (at + 1u < FRAME_LENGTH_BYTES) {
            return FRAME_MORE;
        }
        /* Below 6 the subtraction in the second test wraps to a huge value, which is harmless as
           both tests give the same answer. Passing here guarantees that the later subtractions
           from the length cannot wrap. */
        const int too_short = check->length < FRAME_OVERHEAD;
        const int too_long = check->length - FRAME_OVERHEAD > FRAME_MAX_DATA;
        return too_short || too_long ? FRAME_BAD_LENGTH : FRAME_MORE;
    }
    /* With length 8, bytes 4 and 5 are data and bytes 6 and 7 the sum, shifted by 0 and 8 bits.
       With length 6 the sum follows the length field directly. */
    const uint32_t sum_at = check->length - FRAME_SUM_BYTES;
    if (at < sum_at) {
        check->sum = (uint16_t)(check->sum + byte);
        return FRAME_MORE;
    }
    check->received_sum = (uint16_t)(check->received_sum | (uint32_t)byte << (8u * (at - sum_at)));
    if (at + 1u < check->length) {
        return FRAME_MORE;
    }
    return check->sum == check->received_sum ? FRAME_SUM_OK : FRAME_SUM_BAD;
}

/* The report is built by appending into a line of fixed room; no C library on the board. */
struct line {
    char* text;
    uint32_t used;
};

static void append_text(struct line* line, const char* text) {
    /* Text that does not fit is cut off, keeping one place for the terminating zero. */
    while (*text != '\0' && line->used + 1u < FRAME_REPORT_ROOM) {
        line->text[line->used++] = *text++;
    }
    line->text[line->used] = '\0';
}

static void append_decimal(struct line* line, uint32_t value) {
    char digits[11];
    uint32_t count = 0;
    /* Digits come out lowest first and are reversed below; testing at the end makes 0 print as
       "0". Ten digits and the zero fill the array. */
    do {
        digits[count++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    char text[11];
    for (uint32_t i = 0; i < count; ++i) {
        text[i] = digits[count - 1u - i];
    }
    text[count] = '\0';
    append_text(line, text);
}

static void append_sum(struct line* line, uint16_t sum) {
    static const char hex_digits[] = "0123456789abcdef";
    char text[7];
    text[0] = '0';
    text[1] = 'x';
    for (uint32_t i = 0; i < 4u; ++i) {
        /* Shifts of 12, 8, 4 and 0 take the highest digit first and keep leading zeros. */
        text[2u + i] = hex_digits[(sum >> (12u - 4u * i)) & 0xFu];
    }
    text[6] = '\0';
    append_text(line, text);
}

void frame_check_report(const struct frame_check* check, enum frame_state state,
                        char report[FRAME_REPORT_ROOM]) {
    struct line line = {report, 0};
    report[0] = '\0';
    if (state == FRAME_BAD_LENGTH) {
        append_text(&line, "length field ");
        append_decimal(&line, check->length);
        append_text(&line, " BAD: a stream has ");
        append_decimal(&line, FRAME_OVERHEAD);
        append_text(&line, " to ");
        append_decimal(&line, FRAME_MAX_DATA + FRAME_OVERHEAD);
        append_text(&line, " bytes");
    } else {
        append_text(&line, "received ");
        const uint32_t count = check->length - FRAME_OVERHEAD;
        append_decimal(&line, count);
        append_text(&line, count == 1u ? " byte, checksum " : " bytes, checksum ");
        append_sum(&line, check->sum);
        if (state == FRAME_SUM_OK) {
            append_text(&line, " OK");
        } else {
            append_text(&line, " BAD (the stream says ");
            append_sum(&line, check->received_sum);
            append_text(&line, ")");
        }
    }
    append_text(&line, "\r\n");
}
