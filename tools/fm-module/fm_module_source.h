// Compiling the readable source of an FM module into the module's bytes.
//
// The source format (a '#' at the start of a line or after a blank starts a comment):
//
//   instrument 3 "bass"
//     carrier   tremolo=0 vibrato=0 sustain=0 ksr=0 multiple=1 ksl=0 attenuation=4
//               attack=15 decay=4 sustain_level=2 release=6 waveform=0
//     modulator (the same fields)
//     channel   feedback=5 connection=fm fine_tune=0      (connection: fm or additive)
//
//   order 0 1 2 jump 1 end        (pattern numbers, "jump P" = 80h + P, "end" = FFh)
//
//   pattern 0
//   00 | A-2 B6 | C-3 .. | --- .. | === .. | ins 05 | ...   (nine cells, rows 00-3F)
//
// A cell is a note and an effect. Notes: "---" none, "===" key off, "ins" instrument
// change (the effect column gives the instrument number), or a name: letter, '-' or '#',
// octave 0-7 ("C-0" is note 1, "C#4" note 50). Effects: ".." for none or two hex digits.
// Fields left out are 0; rows left out are empty.
#pragma once
#include <stdint.h>

#include <istream>
#include <string>
#include <vector>

namespace fm_module {

// What is wrong with the source, and on which line.
struct SourceError {
  int line;
  std::string message;
};

// The module that the source describes: instruments, order list and the patterns up to
// the highest one given. Throws SourceError.
std::vector<uint8_t> CompileSource(std::istream& in);

}  // namespace fm_module
