// Interrupt entries whose bodies are C++ routines.
//
// An entry saves DS, ES, the 32-bit registers, FS, GS and the x87 state, loads DS and ES
// from CS, and calls the routine on a stack of its own inside the program's segment:
// the tick can interrupt DOS or the BIOS, where SS is not ours. A busy flag keeps an
// entry from running inside itself. It leaves with IRET and calls no earlier handler.
//
//   dos_hook_1b    Ctrl-Break (raised by the keyboard BIOS)
//   dos_hook_1c    the user timer tick (called by the BIOS timer interrupt)
//   dos_hook_23    Ctrl-C as DOS reports it; the program is not ended behind its back
//   dos_critical   INT 24h, a critical device error: the code is kept for the file
//                  services and DOS is told to fail the call (AL = 3), so that its own
//                  prompt is never shown
//
// For each entry X the C++ side sets X_routine (0: none) before it points the vector
// at X_entry.
        .code16

.macro  HOOK_ENTRY name, stack_bytes
        .section .text.\name, "ax"
        .globl  \name\()_entry
\name\()_entry:
        pushw   %ds
        pushw   %es
        pushal
        pushw   %fs
        pushw   %gs
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cmpb    $0, \name\()_busy
        jne     1f
        movb    $1, \name\()_busy
        movw    %ss, \name\()_saved_ss
        movl    %esp, \name\()_saved_esp
        movw    %ax, %ss
        movl    $\name\()_stack_top, %esp
        fnsave  \name\()_fpu
        cld
        movl    \name\()_routine, %eax
        testl   %eax, %eax
        jz      2f
        calll   *%eax
2:      frstor  \name\()_fpu
        cli
        movw    \name\()_saved_ss, %ss
        movl    \name\()_saved_esp, %esp
        movb    $0, \name\()_busy
1:      popw    %gs
        popw    %fs
        popal
        popw    %es
        popw    %ds
        iretw

        .section .bss.\name, "aw", @nobits
        .globl  \name\()_routine
        .balign 4
\name\()_routine:
        .skip   4
\name\()_saved_esp:
        .skip   4
\name\()_saved_ss:
        .skip   2
\name\()_busy:
        .skip   2
\name\()_fpu:
        .skip   108
        .balign 4
        .skip   \stack_bytes
\name\()_stack_top:
.endm

        HOOK_ENTRY dos_hook_1b, 512
        HOOK_ENTRY dos_hook_1c, 1536
        HOOK_ENTRY dos_hook_23, 512

        .section .text.dos_critical, "ax"
        .globl  dos_critical_entry
dos_critical_entry:
        pushw   %di
        andw    $0x00FF, %di
        movw    %di, %cs:dos_critical_code
        popw    %di
        movb    $3, %al
        iretw

        .section .bss.dos_critical, "aw", @nobits
        .globl  dos_critical_code
        .balign 2
// the code of the last critical error, 0FFFFh when none was reported
dos_critical_code:
        .skip   2

        .section .note.GNU-stack, "", @progbits
