// KEYS.COM word...: puts keystrokes (hexadecimal words: scan code high, character low)
// into the keyboard BIOS's queue (INT 16h AH=05h), as if typed before the next program.
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        TAIL_START
1:      call    skip_spaces
        call    parse_hex
        jc      9f
        movw    %ax, %cx
        movb    $5, %ah
        int     $0x16
        jmp     1b
9:      EXIT    0

        HELPER_COMMON
        .section .note.GNU-stack, "", @progbits
