/* A tiny-model .COM image: code, data and stack in one 64 KB segment, loaded by DOS at
   offset 100h behind the program segment prefix.

     100h        .text       the start-up first, then all code
                 .rodata     constants and tables
                 .init_array constructors of globals, run by the start-up
                 .data       initialised variables            <- the file ends here
     16-aligned  .bss        zeroed by the start-up
                 .stack      the main stack; ESP starts at its top
     < FFF0h     __image_end

   The file is what objcopy -O binary makes of the loaded sections. A static link with
   no libraries fails on every missing helper; the assertions fail the build when the
   image does not fit its segment or when anything needs a GOT or relocations. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_bytes = 0x2000;   /* the main stack: 8 KB */

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
  }
  __file_end = .;

  .bss (NOLOAD) : ALIGN(16) {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack (NOLOAD) : ALIGN(16) {
    . += __stack_bytes;
    __stack_top = .;
  }
  __image_end = .;
  /* paragraphs from the PSP to the end of the stack */
  __image_paragraphs = (__image_end + 15) / 16;

  .got : { *(.got) *(.got.plt) *(.igot) *(.igot.plt) }
  .iplt : { *(.iplt) *(.plt) }
  .rel.dyn : { *(.rel.*) *(.rela.*) }
  .dynamic : { *(.dynamic) }

  /DISCARD/ : {
    *(.eh_frame) *(.eh_frame_hdr) *(.comment) *(.note) *(.note.*) *(.gnu_debuglink)
    *(.interp) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash)
  }

  /* what a debugger may keep; none of it is loaded */
  .symtab 0 : { *(.symtab) }
  .strtab 0 : { *(.strtab) }
  .shstrtab 0 : { *(.shstrtab) }
  .debug_info 0 : { *(.debug_info .debug_info.*) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line .debug_line.*) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_frame 0 : { *(.debug_frame) }
}

ASSERT(__image_end <= 0xFFF0, "the program, its data and its stack exceed one 64 KB segment")
ASSERT(SIZEOF(.got) == 0, "code needs a GOT: something was compiled as PIC")
ASSERT(SIZEOF(.iplt) == 0, "code needs a PLT")
ASSERT(SIZEOF(.rel.dyn) == 0, "the image needs relocations, which a .COM cannot have")
ASSERT(SIZEOF(.dynamic) == 0, "the image is dynamic")
