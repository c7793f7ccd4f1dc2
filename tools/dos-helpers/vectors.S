// VECTORS.COM [file]: appends the interrupt vectors 1Bh, 1Ch, 23h and 24h to the file
// (VECTORS.BIN when none is named): four far pointers, offset then segment, 16 bytes.
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        TAIL_START
        FILE_ARGUMENT
        movw    %dx, name_at
        pushw   %ds
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    $0x1B * 4, %si
        movw    $record, %di
        movw    $4, %cx
        rep movsw               // 1Bh and 1Ch, ES is the program's segment
        movw    $0x23 * 4, %si
        movw    $4, %cx
        rep movsw               // 23h and 24h
        popw    %ds
        // open for writing and go to the end, or create
        movw    name_at, %dx
        movw    $0x3D01, %ax
        int     $0x21
        jnc     2f
        xorw    %cx, %cx
        DOS     $0x3C
        jc      9f
2:      movw    %ax, %bx
        movw    $0x4202, %ax
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x21
        movw    $record, %dx
        movw    $16, %cx
        DOS     $0x40
        DOS     $0x3E
9:      EXIT    0

        HELPER_COMMON
name:   .asciz  "VECTORS.BIN"
name_at: .word  0
record: .skip   16
given:  .skip   80
        .section .note.GNU-stack, "", @progbits
