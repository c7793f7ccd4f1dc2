// The start-up of a tiny-model .COM program.
//
// DOS loads the file at CS:0100h behind the program segment prefix with CS = DS = ES =
// SS. The compiled code is 32-bit code running in real mode (66h/67h prefixes): it needs
// a 386, it addresses its locals through ESP, whose high word must be 0, and it takes
// DS = ES = SS for granted.
//
//   1. a 386 or later and a math coprocessor, or a message and exit code 1
//   2. enough memory for the image, its data and its stack, or a message and exit code 8
//   3. ESP to the top of the stack (a 32-bit move clears its high word)
//   4. .bss zeroed, the memory block shrunk to the image (INT 21h 4Ah)
//   5. the x87 made ready: 64-bit precision, round to nearest, exceptions masked
//   6. the constructors of globals, then the program (which never returns)
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        cld
        // An 8086 or 80186 keeps FLAGS bits 12-15 set; a 286 in real mode keeps them
        // clear. Only a 386 or later lets bits 12-14 be set.
        pushfw
        popw    %cx
        movw    %cx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lno_386
        movw    %cx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0x7000, %ax
        jz      .Lno_386

        // A coprocessor answers FNINIT with a status word of 0.
        fninit
        movw    $0x5A5A, .Lscratch
        fnstsw  .Lscratch
        cmpb    $0, .Lscratch
        jne     .Lno_fpu

        // PSP:0002h holds the segment just past the memory block DOS gave us.
        movw    %cs, %ax
        movw    2, %bx
        subw    %ax, %bx
        cmpw    $__image_paragraphs, %bx
        jb      .Lno_memory

        movl    $__stack_top, %esp

        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorw    %ax, %ax
        rep stosb

        movw    $__image_paragraphs, %bx
        movb    $0x4A, %ah
        int     $0x21

        fninit
        fldcw   .Lcontrol_word

        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        movl    (%si), %eax
        calll   *%eax
        addw    $4, %si
        jmp     1b
2:      calll   DosProgramMain
        // not reached: the program ends through INT 21h 4Ch
        movw    $0x4CFF, %ax
        int     $0x21

.Lno_386:
        movw    $.Lmsg_386, %dx
        movb    $1, %bl
        jmp     .Lfail
.Lno_fpu:
        movw    $.Lmsg_fpu, %dx
        movb    $1, %bl
        jmp     .Lfail
.Lno_memory:
        movw    $.Lmsg_memory, %dx
        movb    $8, %bl
.Lfail:
        movb    $0x09, %ah
        int     $0x21
        movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21

.Lscratch:
        .word   0
// precision control 11 (64 bits), rounding 00 (nearest), all six exceptions masked
.Lcontrol_word:
        .word   0x037F
.Lmsg_386:
        .ascii  "This program needs a 386 or later.\r\n$"
.Lmsg_fpu:
        .ascii  "This program needs a math coprocessor.\r\n$"
.Lmsg_memory:
        .ascii  "Not enough memory.\r\n$"

        .section .note.GNU-stack, "", @progbits
