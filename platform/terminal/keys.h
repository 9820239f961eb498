// Turns the bytes a terminal sends for its keys into DOS key codes: plain keys
// as one code, extended keys as 0 followed by the DOS scan code. Pure: the
// caller feeds bytes as they arrive and reports when no byte came within
// wait_ms(); keys come out in order through next_key(), and the mouse's
// reports (the SGR form, ESC [ < b ; x ; y M or m, and the X10 form, ESC [ M
// and three bytes) as pointer events through next_pointer(): a report
// gives no key, and one malformed or of no use here is dropped whole.
#pragma once

#include "console_backend.h"
#include "cp437.h"

class key_decoder {
public:
    void feed(unsigned char byte);
    // No further byte arrived within wait_ms(): a lone Esc is a key, a
    // sequence cut off mid-way is dropped.
    void timeout();
    // How long to wait for the next byte before calling timeout(); -1 when
    // nothing is pending, so the caller may wait for ever.
    int wait_ms() const;

    bool has_key() const { return count_ > 0; }
    int next_key(); // the oldest decoded code; -1 when there is none
    // A report completes on a byte that gives no key: the caller that
    // drains after every byte keeps keys and events in their order.
    bool has_pointer() const { return pointer_pending_; }
    pointer_event next_pointer(); // the last report's event; has_pointer() false after
    void reset();                 // drops any partial sequence and undelivered codes
    // The character set typed characters come in (UTF-8 unless set); kept
    // by reset().
    void set_charset(const glyph_set& set) { charset_ = set; }

    static constexpr int ESC_WAIT_MS = 25;       // a following byte makes Esc a prefix
    static constexpr int SEQUENCE_WAIT_MS = 100; // the rest of a started sequence
    // A control string (OSC, DCS, SOS, PM, APC) longer than this is taken
    // for no terminal's: what follows is read as keys again.
    static constexpr int STRING_LIMIT = 4096;

private:
    // string: inside a control string, string_esc: an Esc seen there,
    // mouse: the three bytes of an X10 mouse report.
    enum class state { ground, esc, csi, csi_bracket, ss3, string, string_esc, mouse, utf8 };

    void emit(int code);
    void emit_extended(int scan_code);
    void dispatch_csi(unsigned char final_byte);
    void dispatch_ss3(unsigned char final_byte);
    void ground_byte(unsigned char byte);
    int first_param() const; // -1 when absent, -2 when private or malformed
    bool params_all_digits() const;
    void collect_param(unsigned char b);
    void sgr_mouse(unsigned char final_byte);
    void mouse_report(int button, int x, int y, bool release);

    state state_ = state::ground;
    char params_[16] = {};
    int param_len_ = 0;
    bool params_overflow_ = false;
    bool string_ends_at_bel_ = false; // an OSC; the others end only at ESC backslash
    int skip_ = 0;                    // string bytes seen, or mouse bytes still to come
    unsigned char mouse_bytes_[3] = {};
    pointer_event pointer_{};
    bool pointer_pending_ = false;
    char32_t utf8_value_ = 0;
    int utf8_needed_ = 0;
    char32_t utf8_min_ = 0;
    bool utf8_discard_ = false; // the character follows Esc (an Alt key)

    glyph_set charset_;

    int queue_[8] = {};
    int head_ = 0;
    int count_ = 0;
};
