// The decoder of the compressed frames: LZMA2 chunks as liblzma's LZMA2 encoder writes them when
// it is flushed after each frame, decoded into a frame buffer. One source, freestanding and
// header only, compiled for the board's second stage and for the host (its tests and fuzzer).
//
// LZMA2 is a sequence of chunks, each led by a control byte:
//   0x01, 0x02   stored bytes (the first also forgets the history): a 16-bit size less one, big
//                endian, then the bytes themselves;
//   0x80-0xFF    LZMA: bits 0-4 are bits 16-20 of the decoded size less one, then the low 16 bits
//                of it and the coded size less one (big endian); bits 5-6 say what starts anew:
//                0 nothing, 1 the coder's state, 2 the state and a new properties byte that
//                follows, 3 all that and the history.
// The LZMA coder in a chunk is a binary range decoder (a fresh one per chunk, five bytes to
// start) over adaptive probabilities: each decoded byte is a literal, a match (a length and a
// distance back into what was decoded so far) or a repeat of one of the last four distances.
// The probabilities, the coder's state and the last distances carry on from chunk to chunk,
// and so from frame to frame, unless a chunk starts them anew.
//
// Safe for any input: every input byte is read through a bound, every byte written goes inside
// the frame buffer, and a distance reaching further back than the history the caller lends is
// damage. Damage is reported, never followed; the frame is then to be thrown away.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace codec {

// The probabilities: 11-bit counts of how likely a 0 is, one per decision the coder makes.
constexpr uint32_t PROB_BITS = 11;
constexpr uint16_t PROB_START = 1u << (PROB_BITS - 1);
constexpr uint32_t PROB_SHIFT = 5; // how fast a probability follows the bits it sees

// The coder's state: what the last few decoded things were (literal, match, repeat).
constexpr uint32_t STATES = 12;
constexpr uint32_t LITERAL_STATES = 7; // states below this follow a literal
constexpr uint32_t POS_STATES_MAX = 16;
constexpr uint32_t LEN_LOW_SYMBOLS = 8;
constexpr uint32_t LEN_MID_SYMBOLS = 8;
constexpr uint32_t LEN_HIGH_SYMBOLS = 256;
constexpr uint32_t MATCH_LEN_MIN = 2;
constexpr uint32_t LEN_TO_POS_STATES = 4;
constexpr uint32_t POS_SLOT_BITS = 6;
constexpr uint32_t END_POS_MODEL_INDEX = 14; // slots from here on code their low bits directly
constexpr uint32_t FULL_DISTANCES = 128;
constexpr uint32_t ALIGN_BITS = 4;
constexpr uint32_t LITERAL_CODER_SIZE = 0x300;

// The literal context: lc high bits of the byte before and lp low bits of the position. The
// probabilities for it take 0x300 << (lc + lp) counts; the board's RAM holds them for lc + lp up
// to LITERAL_BITS_MAX (the host's encoder uses lc 0, lp 2: on ARM code the position within the
// word says more than the byte before).
constexpr uint32_t LITERAL_BITS_MAX = 2;
constexpr uint32_t POS_BITS_MAX = 4;

// Where each group of probabilities starts.
constexpr uint32_t LEN_CHOICE = 0;
constexpr uint32_t LEN_CHOICE_2 = 1;
constexpr uint32_t LEN_LOW = 2;
constexpr uint32_t LEN_MID = LEN_LOW + POS_STATES_MAX * LEN_LOW_SYMBOLS;
constexpr uint32_t LEN_HIGH = LEN_MID + POS_STATES_MAX * LEN_MID_SYMBOLS;
constexpr uint32_t LEN_CODER_SIZE = LEN_HIGH + LEN_HIGH_SYMBOLS;

constexpr uint32_t IS_MATCH = 0;
constexpr uint32_t IS_REP = IS_MATCH + STATES * POS_STATES_MAX;
constexpr uint32_t IS_REP_G0 = IS_REP + STATES;
constexpr uint32_t IS_REP_G1 = IS_REP_G0 + STATES;
constexpr uint32_t IS_REP_G2 = IS_REP_G1 + STATES;
constexpr uint32_t IS_REP0_LONG = IS_REP_G2 + STATES;
constexpr uint32_t POS_SLOT = IS_REP0_LONG + STATES * POS_STATES_MAX;
constexpr uint32_t MID_DISTANCE_BITS = POS_SLOT + (LEN_TO_POS_STATES << POS_SLOT_BITS);
constexpr uint32_t ALIGN = MID_DISTANCE_BITS + FULL_DISTANCES - END_POS_MODEL_INDEX + 1;
constexpr uint32_t LEN_CODER = ALIGN + (1u << ALIGN_BITS);
constexpr uint32_t REP_LEN_CODER = LEN_CODER + LEN_CODER_SIZE;
constexpr uint32_t LITERAL = REP_LEN_CODER + LEN_CODER_SIZE;
constexpr uint32_t PROB_COUNT = LITERAL + (LITERAL_CODER_SIZE << LITERAL_BITS_MAX);

// LZMA2's control bytes.
constexpr uint8_t CHUNK_STORED_RESET = 0x01;
constexpr uint8_t CHUNK_STORED = 0x02;
constexpr uint8_t CHUNK_LZMA = 0x80;
constexpr uint32_t CHUNK_RESET_SHIFT = 5;
constexpr uint32_t RESET_STATE = 1;
constexpr uint32_t RESET_PROPERTIES = 2;
constexpr uint32_t RESET_HISTORY = 3;

// What carries on from chunk to chunk and frame to frame. start_range() readies it for a range
// whose first chunk brings the properties.
struct LzmaState {
    uint16_t probs[PROB_COUNT];
    uint32_t state;
    uint32_t reps[4];
    uint32_t lc;
    uint32_t lp;
    uint32_t pb;
    uint32_t history_start; // the first position a distance may reach back to
    bool have_properties;   // a chunk brought the properties and started the state
};

inline void start_range(LzmaState& s, uint32_t history_start) {
    s.have_properties = false;
    s.history_start = history_start;
}

namespace detail {

constexpr uint32_t RANGE_TOP = 1u << 24;
constexpr uint32_t RANGE_INIT_BYTES = 5;

// The input of one chunk, `left` bytes of a source: reading past them gives zeros and marks the
// chunk damaged.
template <class Source>
struct ChunkInput {
    Source& source;
    uint32_t left;
    bool overrun;

    uint8_t next() {
        if (left == 0) {
            overrun = true;
            return 0;
        }
        --left;
        return source.take();
    }
};

template <class Source>
struct RangeDecoder {
    uint32_t range;
    uint32_t code;
    ChunkInput<Source> input;

    // False when the first byte is not the zero every encoder writes.
    bool start() {
        range = 0xFFFFFFFF;
        code = 0;
        const bool zero_first = input.next() == 0;
        for (uint32_t i = 1; i < RANGE_INIT_BYTES; ++i) {
            code = code << 8 | input.next();
        }
        return zero_first && code != range;
    }
    void normalize() {
        if (range < RANGE_TOP) {
            range <<= 8;
            code = code << 8 | input.next();
        }
    }
    uint32_t bit(uint16_t& prob) {
        const uint32_t bound = (range >> PROB_BITS) * prob;
        uint32_t b;
        if (code < bound) {
            range = bound;
            prob = static_cast<uint16_t>(prob + (((1u << PROB_BITS) - prob) >> PROB_SHIFT));
            b = 0;
        } else {
            range -= bound;
            code -= bound;
            prob = static_cast<uint16_t>(prob - (prob >> PROB_SHIFT));
            b = 1;
        }
        normalize();
        return b;
    }
    uint32_t tree(uint16_t* probs, uint32_t bits) {
        uint32_t m = 1;
        for (uint32_t i = 0; i < bits; ++i) {
            m = m << 1 | bit(probs[m]);
        }
        return m - (1u << bits);
    }
    uint32_t reverse_tree(uint16_t* probs, uint32_t bits) {
        uint32_t m = 1;
        uint32_t symbol = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            const uint32_t b = bit(probs[m]);
            m = m << 1 | b;
            symbol |= b << i;
        }
        return symbol;
    }
    uint32_t direct(uint32_t bits) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            range >>= 1;
            const uint32_t one = code >= range ? 1 : 0;
            code -= range & (0u - one);
            value = value << 1 | one;
            normalize();
        }
        return value;
    }
    uint32_t length(uint16_t* coder, uint32_t pos_state) {
        if (bit(coder[LEN_CHOICE]) == 0) {
            return tree(coder + LEN_LOW + pos_state * LEN_LOW_SYMBOLS, 3);
        }
        if (bit(coder[LEN_CHOICE_2]) == 0) {
            return LEN_LOW_SYMBOLS + tree(coder + LEN_MID + pos_state * LEN_MID_SYMBOLS, 3);
        }
        return LEN_LOW_SYMBOLS + LEN_MID_SYMBOLS + tree(coder + LEN_HIGH, 8);
    }
};

// The frame being decoded: its buffer, its place in the whole and the history before it.
template <class History>
struct Output {
    uint8_t* bytes;
    uint32_t length;
    uint32_t position; // of bytes[0]
    uint32_t written;
    const History& history;
    bool reached_too_far;

    // The byte `distance` + 1 back from the next one; a distance past the history is damage.
    uint8_t back(uint32_t distance, uint32_t history_start) {
        const uint32_t reachable = written + (position - history_start);
        if (distance >= reachable) {
            reached_too_far = true;
            return 0;
        }
        if (distance < written) {
            return bytes[written - distance - 1];
        }
        return history.byte_at(position + written - distance - 1);
    }
};

inline void reset_state(LzmaState& s) {
    for (uint16_t& p : s.probs) {
        p = PROB_START;
    }
    s.state = 0;
    for (uint32_t& r : s.reps) {
        r = 0;
    }
}

inline uint32_t after_literal(uint32_t state) {
    return state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
}

// Decodes one LZMA chunk of `unpacked` bytes; false on damage. `idle` is called once for each
// literal or match decoded.
template <class History, class Source, class Idle>
bool decode_lzma(LzmaState& s, RangeDecoder<Source>& rc, Output<History>& out, uint32_t unpacked,
                 Idle& idle) {
    const uint32_t end = out.written + unpacked;
    const uint32_t pb_mask = (1u << s.pb) - 1;
    const uint32_t lp_mask = (1u << s.lp) - 1;
    uint16_t* const probs = s.probs;
    while (out.written < end) {
        idle();
        const uint32_t position = out.position + out.written;
        const uint32_t pos_state = position & pb_mask;
        const uint32_t state = s.state;
        if (rc.bit(probs[IS_MATCH + state * POS_STATES_MAX + pos_state]) == 0) {
            const uint32_t previous = out.written + (out.position - s.history_start) == 0
                                          ? 0
                                          : out.back(0, s.history_start);
            uint16_t* const literal =
                probs + LITERAL +
                LITERAL_CODER_SIZE * (((position & lp_mask) << s.lc) + (previous >> (8 - s.lc)));
            uint32_t symbol = 1;
            if (state >= LITERAL_STATES) {
                uint32_t match_byte = out.back(s.reps[0], s.history_start);
                do {
                    const uint32_t match_bit = (match_byte >> 7) & 1;
                    match_byte <<= 1;
                    const uint32_t b = rc.bit(literal[((1 + match_bit) << 8) + symbol]);
                    symbol = symbol << 1 | b;
                    if (match_bit != b) {
                        break;
                    }
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) {
                symbol = symbol << 1 | rc.bit(literal[symbol]);
            }
            out.bytes[out.written++] = static_cast<uint8_t>(symbol);
            s.state = after_literal(state);
            continue;
        }
        uint32_t length;
        if (rc.bit(probs[IS_REP + state]) == 0) {
            length = rc.length(probs + LEN_CODER, pos_state);
            const uint32_t len_state = length < LEN_TO_POS_STATES ? length : LEN_TO_POS_STATES - 1;
            const uint32_t slot =
                rc.tree(probs + POS_SLOT + (len_state << POS_SLOT_BITS), POS_SLOT_BITS);
            uint32_t distance = slot;
            if (slot >= 4) {
                const uint32_t direct_bits = (slot >> 1) - 1;
                distance = (2 | (slot & 1)) << direct_bits;
                if (slot < END_POS_MODEL_INDEX) {
                    distance +=
                        rc.reverse_tree(probs + MID_DISTANCE_BITS + distance - slot, direct_bits);
                } else {
                    distance += rc.direct(direct_bits - ALIGN_BITS) << ALIGN_BITS;
                    distance += rc.reverse_tree(probs + ALIGN, ALIGN_BITS);
                }
            }
            s.reps[3] = s.reps[2];
            s.reps[2] = s.reps[1];
            s.reps[1] = s.reps[0];
            s.reps[0] = distance; // the end marker's distance, all ones, reaches too far
            s.state = state < LITERAL_STATES ? 7 : 10;
        } else {
            if (rc.bit(probs[IS_REP_G0 + state]) == 0) {
                if (rc.bit(probs[IS_REP0_LONG + state * POS_STATES_MAX + pos_state]) == 0) {
                    const uint8_t b = out.back(s.reps[0], s.history_start);
                    out.bytes[out.written++] = b;
                    s.state = state < LITERAL_STATES ? 9 : 11;
                    continue;
                }
            } else {
                uint32_t distance;
                if (rc.bit(probs[IS_REP_G1 + state]) == 0) {
                    distance = s.reps[1];
                } else {
                    if (rc.bit(probs[IS_REP_G2 + state]) == 0) {
                        distance = s.reps[2];
                    } else {
                        distance = s.reps[3];
                        s.reps[3] = s.reps[2];
                    }
                    s.reps[2] = s.reps[1];
                }
                s.reps[1] = s.reps[0];
                s.reps[0] = distance;
            }
            length = rc.length(probs + REP_LEN_CODER, pos_state);
            s.state = state < LITERAL_STATES ? 8 : 11;
        }
        length += MATCH_LEN_MIN;
        if (length > end - out.written) {
            return false; // a match never runs past its chunk
        }
        const uint32_t distance = s.reps[0];
        out.back(distance, s.history_start);
        if (out.reached_too_far) {
            return false;
        }
        for (uint32_t i = 0; i < length; ++i) {
            out.bytes[out.written] = out.back(distance, s.history_start);
            ++out.written;
        }
        if (rc.input.overrun) {
            return false;
        }
    }
    return !out.reached_too_far && !rc.input.overrun;
}

template <class Source>
uint32_t big_endian16(Source& source) {
    const uint32_t high = source.take();
    return high << 8 | source.take();
}

} // namespace detail

// A frame's chunks in one piece of memory.
struct LinearSource {
    const uint8_t* at;
    uint32_t left;

    uint8_t take() {
        --left;
        return *at++;
    }
};

// Stored bytes copied between two calls of a decoder's idle(); a match copies at most 273.
constexpr uint32_t IDLE_EVERY = 256;

struct NoIdle {
    void operator()() const {}
};

// Decodes a frame's chunks, the `source.left` bytes that `source.take()` gives, into `out`
// (`out_length` bytes, which the chunks must fill exactly), the frame's first byte being at
// `position` of the range. History is anything with `uint8_t byte_at(uint32_t position) const`
// for the positions from s.history_start up to `position`. `idle()` is called at least once
// for every few hundred bytes decoded (the board drains its UART there). Returns false when
// the input is damaged: then `out` and `s` are of no use.
template <class History, class Source, class Idle>
bool decode_frame(LzmaState& s, Source& source, uint8_t* out, uint32_t out_length,
                  uint32_t position, const History& history, Idle& idle) {
    using namespace detail;
    Output<History> output{out, out_length, position, 0, history, false};
    while (output.written < out_length) {
        if (source.left == 0) {
            return false;
        }
        const uint8_t control = source.take();
        const uint32_t room = out_length - output.written;
        if (control == CHUNK_STORED_RESET || control == CHUNK_STORED) {
            if (source.left < 2) {
                return false;
            }
            const uint32_t size = big_endian16(source) + 1;
            if (size > room || source.left < size) {
                return false;
            }
            if (control == CHUNK_STORED_RESET) {
                s.history_start = position + output.written;
            }
            for (uint32_t i = 0; i < size; ++i) {
                if (i % IDLE_EVERY == 0) {
                    idle();
                }
                out[output.written++] = source.take();
            }
            continue;
        }
        if ((control & CHUNK_LZMA) == 0 || source.left < 4) {
            return false;
        }
        const uint32_t unpacked = ((control & 0x1Fu) << 16 | big_endian16(source)) + 1;
        const uint32_t packed = big_endian16(source) + 1;
        const uint32_t reset = (control >> CHUNK_RESET_SHIFT) & 3;
        if (reset >= RESET_PROPERTIES) {
            if (source.left == 0) {
                return false;
            }
            // (pb * 5 + lp) * 9 + lc, taken apart by subtraction: the board's core has no
            // divide instruction.
            uint32_t lc = source.take();
            uint32_t pb = 0;
            uint32_t lp = 0;
            for (; lc >= 45; lc -= 45) {
                ++pb;
            }
            for (; lc >= 9; lc -= 9) {
                ++lp;
            }
            if (lc + lp > LITERAL_BITS_MAX || pb > POS_BITS_MAX) {
                return false;
            }
            s.lc = lc;
            s.lp = lp;
            s.pb = pb;
            s.have_properties = true;
        }
        if (!s.have_properties || unpacked > room || source.left < packed) {
            return false;
        }
        if (reset == RESET_HISTORY) {
            s.history_start = position + output.written;
        }
        if (reset >= RESET_STATE) {
            reset_state(s);
        }
        RangeDecoder<Source> rc{0xFFFFFFFF, 0, {source, packed, false}};
        if (!rc.start() || !decode_lzma(s, rc, output, unpacked, idle)) {
            return false;
        }
        // What the coder left of its bytes belongs to no other chunk.
        for (; rc.input.left > 0; --rc.input.left) {
            source.take();
        }
    }
    return source.left == 0;
}

// The same for chunks in one piece of memory, with nothing to do while decoding.
template <class History>
bool decode_frame(LzmaState& s, const uint8_t* in, uint32_t in_length, uint8_t* out,
                  uint32_t out_length, uint32_t position, const History& history) {
    LinearSource source{in, in_length};
    NoIdle idle;
    return decode_frame(s, source, out, out_length, position, history, idle);
}

} // namespace codec
