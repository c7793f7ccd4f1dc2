/*
 * Turns the text of a module into its bytes in two stages. Parse reads the text line by line, with
 * the last heading deciding what a line may be, and collects instruments, order list and patterns
 * by number; Assemble then copies them to fixed offsets in a zeroed buffer. The first mistake
 * throws SourceError, so a source that is partly wrong yields no bytes. The range checks made
 * while parsing are what keep Assemble's unchecked writes within their areas.
 */
#include "tools/fm-module/fm_module_source.h"

#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>

#include "platform/fm_player.h"

namespace fm_module {

namespace {

[[noreturn]] void Fail(int line, const std::string& message) { throw SourceError{line, message}; }

// The blank before '#' is what tells a comment from a sharp: "C#4 B6 # lead" becomes "C#4 B6 ",
// with the note intact.
std::string StripComment(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
      return line.substr(0, i);
    }
  }
  return line;
}

std::vector<std::string> Split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Accepts text that is a number from end to end, within low to high inclusive. std::stoi stops at
// the first character it cannot use, so "12x" gives 12 with used at 2; comparing used with the
// length refuses it.
int ParseNumber(int line, const std::string& text, int low, int high, int base = 10) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used, base);
  } catch (const std::exception&) {
    Fail(line, "not a number: '" + text + "'");
  }
  if (used != text.size()) Fail(line, "not a number: '" + text + "'");
  if (value < low || value > high) {
    Fail(line, "'" + text + "' is out of range " + std::to_string(low) + "-" +
                   std::to_string(high));
  }
  return value;
}

// key=value pairs, each key allowed once.
std::map<std::string, std::string> ParseFields(int line, const std::vector<std::string>& words,
                                               size_t first) {
  std::map<std::string, std::string> fields;
  for (size_t i = first; i < words.size(); ++i) {
    const size_t equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == words[i].size()) {
      Fail(line, "expected name=value, found '" + words[i] + "'");
    }
    const std::string key = words[i].substr(0, equals);
    // emplace leaves an existing key alone and returns false, which is how a repeat is noticed.
    if (!fields.emplace(key, words[i].substr(equals + 1)).second) {
      Fail(line, "field '" + key + "' given twice");
    }
  }
  return fields;
}

// A field's name and its largest value; the smallest is 0. The limits match the bits that the
// value gets when packed: 1 for one bit, 15 for four, 63 for six.
struct FieldRange {
  const char* name;
  int high;
};

// Takes the listed fields out of `fields` (missing ones are 0).
std::map<std::string, int> TakeFields(int line, std::map<std::string, std::string>& fields,
                                      std::initializer_list<FieldRange> ranges) {
  std::map<std::string, int> values;
  for (const FieldRange& range : ranges) {
    auto found = fields.find(range.name);
    values[range.name] = found == fields.end() ? 0 : ParseNumber(line, found->second, 0, range.high);
    // Erasing what was taken leaves the unlisted fields behind for RejectUnknown, so that call has
    // to come after this one.
    if (found != fields.end()) fields.erase(found);
  }
  return values;
}

void RejectUnknown(int line, const std::map<std::string, std::string>& fields) {
  if (!fields.empty()) Fail(line, "unknown field '" + fields.begin()->first + "'");
}

// One operator's fields: flags byte, level byte, attack/decay, sustain/release, waveform.
struct OperatorBytes {
  uint8_t flags, level, attack_decay, sustain_release, waveform;
};

// Reads the fields after the heading word and packs them. For example sustain=1 multiple=2 gives
// flags 22h, ksl=1 attenuation=4 gives level 44h, and attack=15 decay=4 gives F4h.
OperatorBytes ParseOperator(int line, const std::vector<std::string>& words) {
  auto fields = ParseFields(line, words, 1);
  auto v = TakeFields(line, fields,
                      {{"tremolo", 1}, {"vibrato", 1}, {"sustain", 1}, {"ksr", 1},
                       {"multiple", 15}, {"ksl", 3}, {"attenuation", 63}, {"attack", 15},
                       {"decay", 15}, {"sustain_level", 15}, {"release", 15}, {"waveform", 3}});
  RejectUnknown(line, fields);
  OperatorBytes op;
  op.flags = static_cast<uint8_t>(v["tremolo"] << 7 | v["vibrato"] << 6 | v["sustain"] << 5 |
                                  v["ksr"] << 4 | v["multiple"]);
  op.level = static_cast<uint8_t>(v["ksl"] << 6 | v["attenuation"]);
  op.attack_decay = static_cast<uint8_t>(v["attack"] << 4 | v["decay"]);
  op.sustain_release = static_cast<uint8_t>(v["sustain_level"] << 4 | v["release"]);
  op.waveform = static_cast<uint8_t>(v["waveform"]);
  return op;
}

// The optionals record which lines have been seen, for the duplicate checks and the final
// completeness check. The channel line sets channel and fine_tune together, so testing channel
// covers both.
struct Instrument {
  int line = 0;
  std::optional<OperatorBytes> carrier, modulator;
  std::optional<uint8_t> channel;    // byte 8
  std::optional<uint8_t> fine_tune;  // byte 11
};

// Named notes run from 1 (C-0) to 96 (B-7), which leaves 0 for none. A-2 is 2 * 12 + 9 + 1 = 34.
uint8_t ParseNote(int line, const std::string& text) {
  if (text == "---") return 0;
  if (text == "===") return FmNoteKeyOff;
  if (text == "ins") return FmNoteInstrument;
  static const std::map<char, int> kSemitone = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                {'G', 7}, {'A', 9}, {'B', 11}};
  // Text of the wrong length takes the end() path, so the next test stops before it looks at
  // text[1] and text[2].
  auto letter = text.size() == 3 ? kSemitone.find(text[0]) : kSemitone.end();
  if (letter == kSemitone.end() || (text[1] != '-' && text[1] != '#') || text[2] < '0' ||
      text[2] > '7') {
    Fail(line, "not a note: '" + text + "'");
  }
  const int semitone = letter->second + (text[1] == '#' ? 1 : 0);
  // B# would be semitone 12, the next octave's C, and is refused. E# passes as 5, the same as F.
  if (semitone > 11) Fail(line, "not a note: '" + text + "'");
  return static_cast<uint8_t>((text[2] - '0') * 12 + semitone + 1);
}

uint8_t ParseEffect(int line, const std::string& text) {
  if (text == "..") return 0;
  if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
      !std::isxdigit(static_cast<unsigned char>(text[1]))) {
    Fail(line, "not an effect: '" + text + "'");
  }
  return static_cast<uint8_t>(std::stoi(text, nullptr, 16));
}

// The source's content before layout. The maps are sorted, so the highest pattern number comes
// last, which Assemble uses.
struct Module {
  std::map<int, Instrument> instruments;
  std::optional<std::vector<uint8_t>> order;
  std::map<int, std::array<uint8_t, FmPatternBytes>> patterns;
};

Module Parse(std::istream& in) {
  Module module;
  enum class Section { kNone, kInstrument, kPattern } section = Section::kNone;
  // Points into module.instruments, as pattern points into module.patterns; std::map keeps its
  // elements in place when others are added.
  Instrument* instrument = nullptr;
  std::array<uint8_t, FmPatternBytes>* pattern = nullptr;
  int last_row = -1;
  int line = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++line;
    const std::string text = StripComment(raw);
    const auto words = Split(text);
    if (words.empty()) continue;
    const std::string& head = words[0];
    if (head == "instrument") {
      if (words.size() < 2) Fail(line, "instrument needs a number");
      const int number = ParseNumber(line, words[1], 0, FmInstrumentCount - 1);
      if (module.instruments.count(number)) Fail(line, "instrument defined twice");
      instrument = &module.instruments[number];
      instrument->line = line;
      section = Section::kInstrument;
    } else if (head == "order") {
      if (module.order) Fail(line, "order list given twice");
      std::vector<uint8_t> order;
      for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "end") {
          order.push_back(FmOrderEnd);
        } else if (words[i] == "jump") {
          if (++i == words.size()) Fail(line, "jump needs a position");
          // A jump takes two words but makes one entry. Patterns give 00h-7Fh and jumps 80h-B0h
          // (jump 1 is 81h), so the top bit tells the two apart.
          order.push_back(static_cast<uint8_t>(0x80 + ParseNumber(line, words[i], 0, 48)));
        } else {
          order.push_back(static_cast<uint8_t>(ParseNumber(line, words[i], 0, 127)));
        }
      }
      if (order.empty() || order.size() > FmOrderEntries) Fail(line, "order list needs 1-51 entries");
      module.order = order;
      // Closes the instrument or pattern before it, so a carrier or row line straight after the
      // order list is an error.
      section = Section::kNone;
    } else if (head == "pattern") {
      if (words.size() != 2) Fail(line, "pattern needs a number");
      const int number = ParseNumber(line, words[1], 0, 127);
      if (module.patterns.count(number)) Fail(line, "pattern defined twice");
      pattern = &module.patterns[number];
      // Zero is also what "---" and ".." encode to, so a row left out equals a row written as
      // empty.
      pattern->fill(0);
      last_row = -1;
      section = Section::kPattern;
    } else if (section == Section::kInstrument &&
               (head == "carrier" || head == "modulator" || head == "channel")) {
      if (head == "channel") {
        if (instrument->channel) Fail(line, "channel fields given twice");
        auto fields = ParseFields(line, words, 1);
        // The connection is a word, not a number, so it is taken out by hand; left in fields,
        // RejectUnknown would refuse it.
        std::string connection = "fm";
        if (auto c = fields.find("connection"); c != fields.end()) {
          connection = c->second;
          fields.erase(c);
        }
        if (connection != "fm" && connection != "additive") {
          Fail(line, "connection is fm or additive");
        }
        auto v = TakeFields(line, fields, {{"feedback", 7}, {"fine_tune", 15}});
        RejectUnknown(line, fields);
        // feedback=5 with additive gives 5 * 2 + 1 = 0Bh. The fine tune goes into the high four
        // bits: 3 becomes 30h.
        instrument->channel =
            static_cast<uint8_t>(v["feedback"] << 1 | (connection == "additive" ? 1 : 0));
        instrument->fine_tune = static_cast<uint8_t>(v["fine_tune"] << 4);
      } else {
        auto& slot = head == "carrier" ? instrument->carrier : instrument->modulator;
        if (slot) Fail(line, head + " given twice");
        slot = ParseOperator(line, words);
      }
    } else if (section == Section::kPattern) {
      const size_t bar = text.find('|');
      if (bar == std::string::npos) Fail(line, "expected a row: NN | cell | cell ...");
      const auto number = Split(text.substr(0, bar));
      if (number.size() != 1) Fail(line, "expected a row number");
      const int row = ParseNumber(line, number[0], 0, FmPatternRows - 1, 16);
      // Strictly rising numbers rule out a repeated row as well; the starting value -1 lets row 0
      // come first.
      if (row <= last_row) Fail(line, "rows must go up");
      last_row = row;
      std::vector<std::string> cells;
      std::string rest = text.substr(bar + 1);
      // Empty cells between bars are kept, so a forgotten cell is reported instead of moving the
      // later ones one channel over.
      for (size_t from = 0;;) {
        const size_t next = rest.find('|', from);
        cells.push_back(rest.substr(from, next == std::string::npos ? next : next - from));
        if (next == std::string::npos) break;
        from = next + 1;
      }
      if (!cells.empty() && Split(cells.back()).empty()) cells.pop_back();  // a closing '|'
      if (cells.size() != FmChannels) Fail(line, "a row needs nine cells");
      for (size_t k = 0; k < FmChannels; ++k) {
        const auto parts = Split(cells[k]);
        if (parts.size() != 2) Fail(line, "a cell is a note and an effect");
        const size_t at = static_cast<size_t>(row) * FmRowBytes + k * FmCellBytes;
        (*pattern)[at] = ParseNote(line, parts[0]);
        (*pattern)[at + 1] = ParseEffect(line, parts[1]);
        // For an instrument change the effect is the instrument's number. This call is made for
        // its range check alone, and it also refuses "..", which ParseEffect took as 0.
        if ((*pattern)[at] == FmNoteInstrument) {
          ParseNumber(line, parts[1], 0, FmInstrumentCount - 1, 16);
        }
      }
    } else {
      Fail(line, "unexpected '" + head + "'");
    }
  }
  // Checked at the end because an instrument's lines may come in any order; the error names the
  // line of its heading.
  for (const auto& [number, ins] : module.instruments) {
    if (!ins.carrier || !ins.modulator || !ins.channel) {
      Fail(ins.line, "instrument " + std::to_string(number) +
                         " needs carrier, modulator and channel lines");
    }
  }
  if (!module.order) Fail(line, "no order list");
  return module;
}

std::vector<uint8_t> Assemble(const Module& module) {
  // The size follows the highest pattern number, not the count: patterns 0 and 5 reserve six, with
  // 1 to 4 left zero. Without patterns the module ends at FmPatternOffset.
  const int patterns = module.patterns.empty() ? 0 : module.patterns.rbegin()->first + 1;
  std::vector<uint8_t> bytes(FmPatternOffset + static_cast<size_t>(patterns) * FmPatternBytes, 0);
  for (const auto& [number, ins] : module.instruments) {
    // Carrier and modulator alternate for the first eight bytes; byte 8 belongs to the channel,
    // which puts the waveforms at 9 and 10. Parse has made sure that the optionals read here are
    // filled.
    uint8_t* r = &bytes[static_cast<size_t>(number) * FmInstrumentBytes];
    r[0] = ins.carrier->flags;
    r[1] = ins.modulator->flags;
    r[2] = ins.carrier->level;
    r[3] = ins.modulator->level;
    r[4] = ins.carrier->attack_decay;
    r[5] = ins.modulator->attack_decay;
    r[6] = ins.carrier->sustain_release;
    r[7] = ins.modulator->sustain_release;
    r[8] = *ins.channel;
    r[9] = ins.carrier->waveform;
    r[10] = ins.modulator->waveform;
    r[11] = *ins.fine_tune;
  }
  // Entries after the list stay 0, the same byte as pattern 0. Nothing is appended here, so the
  // source has to write its own end or jump.
  for (size_t i = 0; i < module.order->size(); ++i) bytes[FmOrderOffset + i] = (*module.order)[i];
  for (const auto& [number, cells] : module.patterns) {
    std::copy(cells.begin(), cells.end(),
              bytes.begin() + FmPatternOffset + static_cast<size_t>(number) * FmPatternBytes);
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> CompileSource(std::istream& in) { return Assemble(Parse(in)); }

}  // namespace fm_module
