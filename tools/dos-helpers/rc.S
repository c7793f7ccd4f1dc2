// RC.COM [file]: writes the exit code of the program that ran before it, in decimal and
// with CR LF, to the file (RC.TXT when none is named).
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        TAIL_START
        FILE_ARGUMENT
        pushw   %dx
        DOS     $0x4D
        // AL: the code; three digits without leading zeros
        xorb    %ah, %ah
        movw    $text_end, %di
        movb    $10, %bl
2:      divb    %bl
        decw    %di
        addb    $'0', %ah
        movb    %ah, (%di)
        xorb    %ah, %ah
        testb   %al, %al
        jnz     2b
        movw    %di, %si
        movw    $text_end + 2, %cx
        subw    %di, %cx
        popw    %dx
        call    write_new_file
        EXIT    0

        HELPER_COMMON

name:   .asciz  "RC.TXT"
text:   .ascii  "000"
text_end:
        .ascii  "\r\n"
given:  .skip   80
        .section .note.GNU-stack, "", @progbits
