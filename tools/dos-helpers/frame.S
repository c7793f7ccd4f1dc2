// FRAME.COM: stays resident on the video BIOS (INT 10h) and keeps the last frame of
// the 256-colour mode. When a mode set (AH = 00h) arrives while mode 13h is in force, it
// writes FRAME.BIN before the BIOS switches:
//
//   offset  size   content
//   0       4      "FRM1"
//   4       4      frames: cursor placements at column 0, row 0 of page 0 in mode 13h
//                  (a frame of the intro places the cursor there exactly once)
//   8       4      BIOS tick count (0040:006C) at the first of them
//   12      4      BIOS tick count at the last of them
//   16      768    the DAC, entries 0 to 255, red, green, blue (read through 3C7h/3C9h)
//   784     64000  the frame buffer A000:0000
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        jmp     install

old10:  .word   0, 0
header: .ascii  "FRM1"
frames: .long   0
first_tick: .long 0
last_tick: .long 0

video_entry:
        cmpb    $0x02, %ah
        je      cursor
        cmpb    $0x00, %ah
        je      mode_set
chain:  ljmp    *%cs:old10

cursor:
        testw   %dx, %dx
        jnz     chain
        testb   %bh, %bh
        jnz     chain
        pushw   %ds
        pushw   %ax
        pushw   %bx
        movw    $0x40, %ax
        movw    %ax, %ds
        cmpb    $0x13, 0x49
        jne     1f
        movw    0x6C, %ax
        movw    0x6E, %bx
        movw    %ax, %cs:last_tick
        movw    %bx, %cs:last_tick + 2
        cmpw    $0, %cs:frames
        jne     2f
        cmpw    $0, %cs:frames + 2
        jne     2f
        movw    %ax, %cs:first_tick
        movw    %bx, %cs:first_tick + 2
2:      addw    $1, %cs:frames
        adcw    $0, %cs:frames + 2
1:      popw    %bx
        popw    %ax
        popw    %ds
        jmp     chain

mode_set:
        pushw   %ds
        pushw   %ax
        movw    $0x40, %ax
        movw    %ax, %ds
        cmpb    $0x13, 0x49
        popw    %ax
        popw    %ds
        jne     chain
        pusha
        pushw   %ds
        pushw   %es
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        // the DAC, all 256 entries
        movw    $0x3C7, %dx
        xorb    %al, %al
        outb    %al, %dx
        movw    $0x3C9, %dx
        movw    $dac, %di
        movw    $768, %cx
        cld
3:      inb     %dx, %al
        stosb
        loop    3b
        // DOS is not running here: the program called the BIOS, not DOS
        movw    $name, %dx
        xorw    %cx, %cx
        movb    $0x3C, %ah
        int     $0x21
        jc      4f
        movw    %ax, %bx
        movw    $header, %dx
        movw    $16, %cx
        movb    $0x40, %ah
        int     $0x21
        movw    $dac, %dx
        movw    $768, %cx
        movb    $0x40, %ah
        int     $0x21
        movw    $0xA000, %ax
        movw    %ax, %ds
        xorw    %dx, %dx
        movw    $64000, %cx
        movb    $0x40, %ah
        int     $0x21
        movw    %cs, %ax
        movw    %ax, %ds
        movb    $0x3E, %ah
        int     $0x21
        movl    $0, frames
4:      popw    %es
        popw    %ds
        popa
        jmp     chain

name:   .asciz  "FRAME.BIN"
resident_end:

install:
        movw    $0x3510, %ax
        int     $0x21
        movw    %bx, old10
        movw    %es, old10 + 2
        movw    $0x2510, %ax
        movw    $video_entry, %dx
        int     $0x21
        // keep the code and the DAC buffer behind it
        STAY_RESIDENT dac + 768
        .section .bss.dac, "aw", @nobits
dac:    .skip   768
        .section .note.GNU-stack, "", @progbits
