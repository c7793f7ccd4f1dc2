// Software interrupts with a register block, for the C++ services.
//
//   void dos_int10(IntRegs* r);  void dos_int16(IntRegs* r);  void dos_int21(IntRegs* r);
//
// IntRegs (platform/dos/bios_call.h):
//   0 eax  4 ebx  8 ecx  12 edx  16 esi  20 edi  24 ebp  28 es  30 flags (out)
//
// Called with a 32-bit near call (cdecl): the block's address is at 4(%esp). EBX, ESI,
// EDI, EBP and ES are kept for the caller; DS stays the program's segment.
        .code16

.macro  INT_CALL name, vector
        .section .text.\name, "ax"
        .globl  \name
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp
        pushl   %ebp
        pushw   %es
        movw    28(%ebp), %es
        movl    0(%ebp), %eax
        movl    4(%ebp), %ebx
        movl    8(%ebp), %ecx
        movl    12(%ebp), %edx
        movl    16(%ebp), %esi
        movl    20(%ebp), %edi
        movl    24(%ebp), %ebp
        int     $\vector
        pushfw
        pushl   %ebp
        // stack: returned ebp (4), flags (2), caller's es (2), block address (4)
        movl    8(%esp), %ebp
        movl    %eax, 0(%ebp)
        movl    %ebx, 4(%ebp)
        movl    %ecx, 8(%ebp)
        movl    %edx, 12(%ebp)
        movl    %esi, 16(%ebp)
        movl    %edi, 20(%ebp)
        popl    %eax
        movl    %eax, 24(%ebp)
        popw    %ax
        movw    %ax, 30(%ebp)
        movw    %es, %ax
        movw    %ax, 28(%ebp)
        popw    %es
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
.endm

        INT_CALL dos_int10, 0x10
        INT_CALL dos_int16, 0x16
        INT_CALL dos_int21, 0x21

        .section .note.GNU-stack, "", @progbits
