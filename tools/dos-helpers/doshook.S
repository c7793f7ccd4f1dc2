// DOSHOOK.COM [function name action]: stays resident on DOS (INT 21h), keeps a log of
// the file calls of the programs that run after it, and can make one call fail.
//
// The log: one 40-byte record for each call of functions 0Dh, 3Ch, 3Dh, 3Eh, 3Fh, 40h,
// 41h, 44h, 45h, 4Eh, 56h and 68h, and one for each 4Ch, at which the whole log so far is
// written to DOSLOG.BIN (so it ends with the last program's end):
//
//   0  AH      1  AL      2  BX      4  CX      6  DX      8  AX returned
//   10 carry returned (1 or 0)      11 1 when this call was the injected fault
//   12 the name at DS:DX (13 bytes, for 3Ch 3Dh 41h 4Eh 56h)
//   25 the name at ES:DI (13 bytes, for 56h)   38 AL returned by INT 24h (C faults)
//
// The fault, armed for the first call that matches: `function` in hexadecimal; `name`
// the file name (any case) or * for any call (handle calls: only handles 5 and up, so
// that standard output stays usable); `action` one of
//   E<hex>  the call fails with that error code, DOS is not called
//   S<dec>  the call goes to DOS with CX cut to that count (a short read or write)
//   C<hex>  a critical error with that code: INT 24h is raised as DOS raises it (a disk
//           write error on drive C: with fail, retry and ignore allowed), then the call
//           fails with 83 (fail on INT 24h)
#include "helper.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        jmp     install

        .equ    RECORD_BYTES, 40
        .equ    RECORDS, 100

old21:  .word   0, 0
armed:  .byte   0
fault_fn: .byte 0
fault_kind: .byte 0
        .balign 2
fault_value: .word 0
fault_name: .skip 14
count:  .word   0
rec_ptr: .word  0
injected: .byte 0
log_name: .asciz "DOSLOG.BIN"
watched: .byte  0x0D, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x44, 0x45, 0x4E, 0x56, 0x68, 0
named:  .byte   0x3C, 0x3D, 0x41, 0x4E, 0x56, 0

.macro  CALL_DOS
        pushfw
        lcall   *%cs:old21
.endm

// Copies the ASCIIZ string at DS:SI (at most 12 characters) to CS:DI.
copy_name:
        pushw   %ax
        pushw   %cx
        movw    $12, %cx
1:      movb    (%si), %al
        movb    %al, %cs:(%di)
        testb   %al, %al
        jz      2f
        incw    %si
        incw    %di
        loop    1b
        movb    $0, %cs:(%di)
2:      popw    %cx
        popw    %ax
        ret

dos_entry:
        pushw   %bp
        movw    %sp, %bp                // 2 IP, 4 CS, 6 FLAGS of the caller
        cmpb    $0x4C, %ah
        je      terminate
        pushw   %si
        movw    $watched, %si
        call    in_list_strict
        popw    %si
        je      watch
        popw    %bp
        ljmp    *%cs:old21

// ZF when AH is in the list at CS:SI (a clean version of in_list).
in_list_strict:
        pushw   %si
1:      cmpb    $0, %cs:(%si)
        je      2f
        cmpb    %cs:(%si), %ah
        je      3f
        incw    %si
        jmp     1b
2:      cmpb    $0xFF, %cs:(%si)        // the list ends with 0: not equal, ZF clear
3:      popw    %si
        ret

watch:
        call    begin_record
        movb    $0, %cs:injected
        cmpb    $0, %cs:armed
        je      pass
        cmpb    %cs:fault_fn, %ah
        jne     pass
        call    fault_matches
        jne     pass
        movb    $0, %cs:armed
        movb    $1, %cs:injected
        cmpb    $'E', %cs:fault_kind
        je      fail_error
        cmpb    $'C', %cs:fault_kind
        je      fail_critical
        // S: a short transfer
        movw    %cs:fault_value, %cx
pass:
        CALL_DOS
        jmp     end_record

fail_error:
        movw    %cs:fault_value, %ax
        stc
        jmp     end_record

fail_critical:
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %bp
        pushw   %ds
        pushw   %es
        movw    %cs:fault_value, %di
        movw    $0x3902, %ax            // write error, fail/retry/ignore allowed; drive C:
        xorw    %si, %si
        xorw    %bp, %bp
        int     $0x24
        popw    %es
        popw    %ds
        popw    %bp
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        pushw   %bx
        movw    %cs:rec_ptr, %bx
        testw   %bx, %bx
        jz      1f
        movb    %al, %cs:38(%bx)
1:      popw    %bx
        popw    %bx
        movw    $83, %ax
        stc
        jmp     end_record

// Starts the record of the call in AH (all registers kept).
begin_record:
        pushw   %bx
        movw    $0, %cs:rec_ptr
        movw    %cs:count, %bx
        cmpw    $RECORDS, %bx
        jae     9f
        incw    %cs:count
        pushw   %ax
        movw    %bx, %ax
        movw    $RECORD_BYTES, %bx
        pushw   %dx
        mulw    %bx
        popw    %dx
        addw    $log, %ax
        movw    %ax, %bx
        popw    %ax
        movw    %bx, %cs:rec_ptr
        movw    %ax, %cs:0(%bx)
        xchgb   %al, %ah                // AH first, then AL
        movw    %ax, %cs:0(%bx)
        xchgb   %al, %ah
        popw    %cs:2(%bx)              // the caller's BX
        pushw   %cs:2(%bx)
        movw    %cx, %cs:4(%bx)
        movw    %dx, %cs:6(%bx)
        movb    $0, %cs:12(%bx)
        movb    $0, %cs:25(%bx)
        movb    $0xFF, %cs:38(%bx)
        pushw   %si
        movw    $named, %si
        call    in_list_strict
        popw    %si
        jne     9f
        pushw   %si
        pushw   %di
        movw    %dx, %si
        leaw    12(%bx), %di
        call    copy_name
        popw    %di
        popw    %si
        cmpb    $0x56, %ah
        jne     9f
        pushw   %si
        pushw   %di
        pushw   %ds
        movw    %di, %si
        pushw   %es
        popw    %ds
        leaw    25(%bx), %di
        call    copy_name
        popw    %ds
        popw    %di
        popw    %si
9:      popw    %bx
        ret

// ZF when the call (AH, BX, DS:DX) is the armed fault's.
fault_matches:
        cmpb    $'*', %cs:fault_name
        jne     1f
        cmpw    $5, %bx
        jae     8f
        cmpb    $0x3C, %ah              // name calls match * whatever BX holds
        je      8f
        cmpb    $0x3D, %ah
        je      8f
        cmpb    $0x41, %ah
        je      8f
        cmpb    $0x56, %ah
        je      8f
        cmpb    $0x4E, %ah
        je      8f
        ret                             // ZF clear: AH is none of them
1:      pushw   %ax
        pushw   %si
        pushw   %di
        movw    %dx, %si
        movw    $fault_name, %di
2:      movb    (%si), %al
        cmpb    $'a', %al
        jb      3f
        cmpb    $'z', %al
        ja      3f
        subb    $0x20, %al
3:      cmpb    %cs:(%di), %al
        jne     4f
        testb   %al, %al
        jz      4f
        incw    %si
        incw    %di
        jmp     2b
4:      popw    %di
        popw    %si
        popw    %ax
        ret
8:      cmpb    %ah, %ah                // ZF set
        ret

// Finishes the record with AX and CF as the call leaves them, gives the caller the
// result's arithmetic flags and returns to it.
end_record:
        pushfw
        pushw   %ax
        pushw   %bx
        movw    %cs:rec_ptr, %bx
        testw   %bx, %bx
        jz      1f
        movw    %ax, %cs:8(%bx)
        movw    -2(%bp), %ax
        andb    $1, %al
        movb    %al, %cs:10(%bx)
        movb    %cs:injected, %al
        movb    %al, %cs:11(%bx)
1:      movw    -2(%bp), %ax
        movw    6(%bp), %bx
        andw    $0xFF00, %bx
        andw    $0x00FF, %ax
        orw     %ax, %bx
        movw    %bx, 6(%bp)
        popw    %bx
        popw    %ax
        popfw
        popw    %bp
        iretw

terminate:
        call    begin_record
        pusha
        pushw   %ds
        movw    %cs, %ax
        movw    %ax, %ds
        movw    $log_name, %dx
        xorw    %cx, %cx
        movb    $0x3C, %ah
        CALL_DOS
        jc      1f
        movw    %ax, %bx
        movw    count, %ax
        movw    $RECORD_BYTES, %cx
        mulw    %cx
        movw    %ax, %cx
        movw    $log, %dx
        movb    $0x40, %ah
        CALL_DOS
        movb    $0x3E, %ah
        CALL_DOS
1:      popw    %ds
        popa
        popw    %bp
        ljmp    *%cs:old21
resident_end:

install:
        TAIL_START
        cmpb    $13, (%si)
        je      2f
        call    parse_hex
        jc      usage
        movb    %al, fault_fn
        call    skip_spaces
        movw    $fault_name, %di
        call    copy_word
        call    skip_spaces
        movb    (%si), %al
        andb    $0xDF, %al
        movb    %al, fault_kind
        incw    %si
        cmpb    $'S', %al
        jne     1f
        call    parse_decimal
        jc      usage
        jmp     3f
1:      call    parse_hex
        jc      usage
3:      movw    %ax, fault_value
        movb    $1, armed
2:      movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old21
        movw    %es, old21 + 2
        movw    $0x2521, %ax
        movw    $dos_entry, %dx
        int     $0x21
        STAY_RESIDENT "log+RECORD_BYTES*RECORDS"
usage:
        USAGE_EXIT usage_text

        HELPER_COMMON
usage_text: .ascii "DOSHOOK [function name E<hex>|S<count>|C<hex>]\r\n$"
        .section .bss.log, "aw", @nobits
log:    .skip   RECORD_BYTES * RECORDS
        .section .note.GNU-stack, "", @progbits
