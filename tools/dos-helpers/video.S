// VIDEO.COM command...: sets up the screen before a program, through the video BIOS.
//   M<hex>  set that video mode (AH = 00h)
//   R50     load the ROM 8 x 8 character set (AX = 1112h): 50 rows on a VGA
//   A<hex>  give the cell under the cursor that attribute (AH = 09h, a space)
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        TAIL_START
1:      call    skip_spaces
        movb    (%si), %dl
        cmpb    $13, %dl
        je      9f
        incw    %si
        andb    $0xDF, %dl
        cmpb    $'M', %dl
        je      mode
        cmpb    $'R', %dl
        je      rows
        cmpb    $'A', %dl
        je      attribute
        USAGE_EXIT usage_text
mode:   call    parse_hex
        xorb    %ah, %ah
        int     $0x10
        jmp     1b
rows:   call    parse_decimal
        movw    $0x1112, %ax
        xorb    %bl, %bl
        int     $0x10
        jmp     1b
attribute:
        call    parse_hex
        movb    %al, %bl
        xorb    %bh, %bh
        movw    $0x0920, %ax
        movw    $1, %cx
        int     $0x10
        jmp     1b
9:      EXIT    0

        HELPER_COMMON
usage_text: .ascii "VIDEO M<mode>|R50|A<attribute>...\r\n$"
        .section .note.GNU-stack, "", @progbits
