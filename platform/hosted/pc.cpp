/*
 * Sets up the emulated machine and runs a program on it. RunProgram installs the machine, calls
 * the entry and turns a thrown ProgramExit into the exit code. An end requested during file work
 * is held under end_mutex_ until EndFileWork throws it.
 */
#include "platform/hosted/pc.h"

#include <atomic>
#include <utility>

namespace hosted {

Pc* g_pc = nullptr;

namespace {
std::atomic<uint64_t> g_program_runs{0};
}  // namespace

uint64_t ProgramRunNumber() { return g_program_runs.load(); }

void InstallPc(Pc* pc) { g_pc = pc; }

Pc::Pc(Host& host, PcOptions options) : host_(host), text_(vga_, observers_, options.text_rows) {
  vga_.MapPorts(ports_);
  clock_.ShowOn(&vga_);
}

Pc::~Pc() {
  if (g_pc == this) g_pc = nullptr;
}

void Pc::InsertSoundChip(std::unique_ptr<SoundChip> chip, ChipBus bus) {
  adlib_.Insert(std::move(chip), bus, ports_);
}

void Pc::SetMode(uint8_t mode) {
  vga_.SetMode(mode);
  text_.Reset();
}

void Pc::RunExitProcedure() {
  if (exit_procedure_ && !exit_procedure_ran_) {
    // Set before the call, so a procedure that leads back here is not run twice.
    exit_procedure_ran_ = true;
    exit_procedure_();
  }
  sound_.HookTimerTick(nullptr);
  keyboard_.HookCtrlBreak(nullptr);
}

void Pc::RequestEnd(int signal_number, void (*end_now)(int code)) {
  const std::lock_guard<std::mutex> lock(end_mutex_);
  if (!file_work_) {
    end_now(128 + signal_number);
    return;
  }
  // The first request wins: signal 15 holds 143, and a later signal 1 leaves it.
  if (held_end_code_ == 0) held_end_code_ = 128 + signal_number;
}

void Pc::BeginFileWork() {
  const std::lock_guard<std::mutex> lock(end_mutex_);
  file_work_ = true;
}

void Pc::EndFileWork() {
  int code = 0;
  {
    // Released before the exit procedure runs, which may itself reach code that takes this
    // non-recursive mutex.
    const std::lock_guard<std::mutex> lock(end_mutex_);
    if (!file_work_) return;
    file_work_ = false;
    code = std::exchange(held_end_code_, 0);
  }
  if (code != 0) {
    RunExitProcedure();
    throw ProgramExit{code};
  }
}

int RunProgram(Pc& pc, void (*entry)()) {
  Pc* previous = ThePcPointer();
  InstallPc(&pc);
  // The first run moves the number from 0 to 1, its end to 2.
  g_program_runs.fetch_add(1);
  int code = 0;
  try {
    entry();
    pc.RunExitProcedure();  // a program that returns ends with exit code 0
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  g_program_runs.fetch_add(1);  // what comes after the run is no part of it
  InstallPc(previous);
  return code;
}

}  // namespace hosted
