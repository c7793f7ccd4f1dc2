// DOS file services by handle (INT 21h).
//
// A call that DOS fails returns its error code. A critical device error reaches the
// program's INT 24h entry first, which keeps the error's code and tells DOS to fail the
// call (DOS then reports 83, "fail on INT 24h"); such a call returns 150 + the code.
#include "platform/dos_files.h"

#include "platform/dos/bios_call.h"
#include "platform/dos/dos_internal.h"

namespace {

constexpr uint8_t kErrorInvalidFunction = 1;

// Runs one DOS function and gives its error number (0: success).
uint8_t Call(IntRegs& r) {
  dos_critical_code = dos::kNoCriticalError;
  dos_int21(&r);
  if (!r.carry()) return ErrorNone;
  // The call failed on the device error it raised (DOS says 83, "fail on INT 24h").
  const uint16_t critical = dos_critical_code;
  if (critical != dos::kNoCriticalError) {
    return static_cast<uint8_t>(ErrorCriticalBase + (critical & 0xFF));
  }
  const uint16_t code = r.ax();
  return code == 0 || code > 99 ? ErrorGeneralFailure : static_cast<uint8_t>(code);
}

IntRegs NameCall(uint16_t ax, const char* name) {
  IntRegs r = dos::IntRegsFor(ax);
  r.edx = dos::NearOffset(name);
  return r;
}

// Read (3Fh) and write (40h): CX bytes at DS:DX; AX the bytes moved.
uint8_t Transfer(uint16_t function, FileHandle handle, const void* buffer, uint16_t count,
                 uint16_t* transferred) {
  IntRegs r = dos::IntRegsFor(function);
  r.ebx = handle;
  r.ecx = count;
  r.edx = dos::NearOffset(buffer);
  const uint8_t error = Call(r);
  *transferred = error == ErrorNone ? r.ax() : 0;
  return error;
}

// The disk transfer area that find-first fills in; the program uses nothing of it. The
// attributes of the entry found stand at offset 15h.
uint8_t g_find_area[43];
constexpr int kFoundAttributes = 0x15;

}  // namespace

uint8_t DosFindFirst(const char* name, uint8_t attribute_mask) {
  IntRegs dta = dos::IntRegsFor(0x1A00);
  dta.edx = dos::NearOffset(g_find_area);
  dos_int21(&dta);
  IntRegs r = NameCall(0x4E00, name);
  r.ecx = attribute_mask;
  return Call(r);
}

uint8_t DosRename(const char* old_name, const char* new_name) {
  // DOS renames a directory too; a directory is no file, so it is looked for first.
  if (DosFindFirst(old_name, AttributeDirectory | AttributeHidden | AttributeSystem) == ErrorNone &&
      (g_find_area[kFoundAttributes] & AttributeDirectory) != 0) {
    return ErrorAccessDenied;
  }
  IntRegs r = NameCall(0x5600, old_name);
  r.edi = dos::NearOffset(new_name);  // ES:DI, ES being the program's segment
  return Call(r);
}

// DOS renames only onto a free name, so the target steps aside first, under a backup
// name made from its own ("CONFIG.KVT" -> "CONFIG.$KV"), and comes back if the rename
// fails: the target always keeps either its old or its new content. A read-only
// target refuses the replace with 5, as creating over it would.
uint8_t DosReplaceFile(const char* name, const char* target_name) {
  IntRegs attributes = NameCall(0x4300, target_name);
  const uint8_t found = Call(attributes);
  bool target_exists = found == ErrorNone;
  if (found != ErrorNone && found != ErrorFileNotFound) return found;
  if (target_exists && (attributes.ecx & 0x11) != 0) return ErrorAccessDenied;  // read-only or directory

  char backup[13];
  uint8_t n = 0;
  while (target_name[n] != '\0' && target_name[n] != '.' && n < 8) {
    backup[n] = target_name[n];
    ++n;
  }
  backup[n++] = '.';
  backup[n++] = '$';
  const char* extension = target_name;
  while (*extension != '\0' && *extension != '.') ++extension;
  for (uint8_t i = 0; i < 2; ++i) {
    const char c = (*extension == '.' && extension[1 + i] != '\0') ? extension[1 + i] : '$';
    backup[n++] = c;
    if (c == '$') break;
  }
  backup[n] = '\0';

  if (target_exists) {
    DosDelete(backup);  // a backup left by an earlier run that was cut short
    const uint8_t aside = DosRename(target_name, backup);
    if (aside != ErrorNone) return aside;
  }
  const uint8_t renamed = DosRename(name, target_name);
  if (renamed != ErrorNone) {
    if (target_exists) DosRename(backup, target_name);
    return renamed;
  }
  if (target_exists) DosDelete(backup);
  return ErrorNone;
}

uint8_t DosOpen(const char* name, uint8_t access, FileHandle* handle) {
  IntRegs r = NameCall(static_cast<uint16_t>(0x3D00 | access), name);
  const uint8_t error = Call(r);
  if (error == ErrorNone) *handle = r.ax();
  return error;
}

uint8_t DosCreate(const char* name, uint8_t attributes, FileHandle* handle) {
  IntRegs r = NameCall(0x3C00, name);
  r.ecx = attributes;
  const uint8_t error = Call(r);
  if (error == ErrorNone) *handle = r.ax();
  return error;
}

uint8_t DosRead(FileHandle handle, void* buffer, uint16_t count, uint16_t* transferred) {
  return Transfer(0x3F00, handle, buffer, count, transferred);
}

uint8_t DosWrite(FileHandle handle, const void* buffer, uint16_t count,
                 uint16_t* transferred) {
  return Transfer(0x4000, handle, buffer, count, transferred);
}

uint8_t DosCommit(FileHandle handle) {
  IntRegs r = dos::IntRegsFor(0x6800);
  r.ebx = handle;
  const uint8_t error = Call(r);
  if (error != kErrorInvalidFunction) return error;
  // Before DOS 3.3 there is no commit; closing a duplicate of the handle (function 45h)
  // writes the file's buffers and its directory entry all the same.
  IntRegs dup = dos::IntRegsFor(0x4500);
  dup.ebx = handle;
  const uint8_t duplicated = Call(dup);
  if (duplicated != ErrorNone) return duplicated;
  IntRegs close = dos::IntRegsFor(0x3E00);
  close.ebx = dup.ax();
  return Call(close);
}

uint8_t DosClose(FileHandle handle) {
  IntRegs r = dos::IntRegsFor(0x3E00);
  r.ebx = handle;
  return Call(r);
}

uint8_t DosDelete(const char* name) {
  IntRegs r = NameCall(0x4100, name);
  return Call(r);
}

uint8_t DosFlushBuffers() {
  IntRegs r = dos::IntRegsFor(0x0D00);
  dos_int21(&r);  // function 0Dh reports nothing
  return ErrorNone;
}
