// TICKS.COM n action: stays resident on the timer interrupt (INT 08h) and, n ticks
// later, acts as the keyboard BIOS would:
//   a hexadecimal word   puts that keystroke at the end of the BIOS keyboard queue
//   B                    Ctrl-Break: an empty keystroke (0000h) into the queue, then
//                        INT 1Bh
//   C                    Ctrl-C as DOS reports it: INT 23h (nothing in the queue)
// It hooks 08h rather than 1Ch because a program that takes 1Ch over calls no earlier
// handler. The earlier 08h handler runs first, so the tick (and its end of interrupt)
// is done before the action.
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        jmp     install

old08:  .word   0, 0
countdown: .word 0
keystroke: .word 0
is_break: .byte 0
is_dos_break: .byte 0
done:   .byte   0

tick_entry:
        pushfw
        lcall   *%cs:old08
        cmpb    $0, %cs:done
        jne     9f
        decw    %cs:countdown
        jnz     9f
        movb    $1, %cs:done
        cmpb    $0, %cs:is_dos_break
        je      3f
        int     $0x23
        jmp     9f
3:      pushw   %ax
        pushw   %bx
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        // the queue: words from 0040:[0080h] to 0040:[0082h], head 001Ah, tail 001Ch
        movw    0x1C, %bx
        movw    %bx, %ax
        addw    $2, %ax
        cmpw    0x82, %ax
        jb      1f
        movw    0x80, %ax
1:      cmpw    0x1A, %ax
        je      2f
        pushw   %ax
        movw    %cs:keystroke, %ax
        movw    %ax, (%bx)
        popw    %ax
        movw    %ax, 0x1C
2:      popw    %ds
        popw    %bx
        popw    %ax
        cmpb    $0, %cs:is_break
        je      9f
        int     $0x1B
9:      iretw
resident_end:

install:
        TAIL_START
        call    parse_decimal
        jc      usage
        movw    %ax, countdown
        call    skip_spaces
        movb    (%si), %al
        orb     $0x20, %al
        cmpb    $'b', %al
        jne     4f
        movb    $1, is_break
        jmp     2f
4:      cmpb    $'c', %al
        jne     1f
        movb    $1, is_dos_break
        jmp     2f
1:      call    parse_hex
        jc      usage
        movw    %ax, keystroke
2:      movw    $0x3508, %ax
        int     $0x21
        movw    %bx, old08
        movw    %es, old08 + 2
        movw    $0x2508, %ax
        movw    $tick_entry, %dx
        int     $0x21
        STAY_RESIDENT resident_end
usage:
        USAGE_EXIT usage_text

        HELPER_COMMON
usage_text: .ascii "TICKS n word|B|C\r\n$"
        .section .note.GNU-stack, "", @progbits
