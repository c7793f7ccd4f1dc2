// SCREEN.COM [file]: dumps the text screen to the file (SCREEN.BIN when none is named).
//
//   offset  size  content
//   0       1     'T'
//   1       1     video mode (0040:0049)
//   2       1     columns (0040:004A)
//   3       1     rows (0040:0084 + 1)
//   4       1     cursor column of page 0 (0040:0050)
//   5       1     cursor row of page 0 (0040:0051)
//   6       1     1 when a keystroke is waiting (INT 16h AH=01h)
//   7       1     0
//   8       2     that keystroke (scan code high, character low), 0 when none
//   10      ...   rows x columns cells (character, attribute) from B800:0000
//                 (B000:0000 in mode 7)
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        TAIL_START
        FILE_ARGUMENT
        movw    %dx, name_at

        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movb    0x49, %al
        movb    0x4A, %bl
        movb    0x84, %bh
        movw    0x50, %cx
        popw    %ds
        movb    %al, header + 1
        movb    %bl, header + 2
        incb    %bh
        movb    %bh, header + 3
        movw    %cx, header + 4
        movb    $1, %ah
        int     $0x16
        jz      2f
        movb    $1, header + 6
        movw    %ax, header + 8
2:
        movw    name_at, %dx
        xorw    %cx, %cx
        DOS     $0x3C
        jc      9f
        movw    %ax, %bx
        movw    $header, %dx
        movw    $10, %cx
        DOS     $0x40
        // cells: rows x columns x 2 bytes
        movb    header + 2, %al
        mulb    header + 3
        shlw    $1, %ax
        movw    %ax, %cx
        movw    $0xB800, %ax
        cmpb    $7, header + 1
        jne     3f
        movw    $0xB000, %ax
3:      pushw   %ds
        movw    %ax, %ds
        xorw    %dx, %dx
        DOS     $0x40
        popw    %ds
        DOS     $0x3E
9:      EXIT    0

        HELPER_COMMON

name:   .asciz  "SCREEN.BIN"
header: .byte   'T', 0, 0, 0, 0, 0, 0, 0, 0, 0
name_at: .word  0
given:  .skip   80
        .section .note.GNU-stack, "", @progbits
