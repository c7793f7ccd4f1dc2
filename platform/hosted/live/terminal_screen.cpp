/*
 * Puts the emulated PC's text on a Unix terminal. The constructor picks the descriptor and fills a
 * table with one UTF-8 string per byte value; OnText then joins the table's entries for its input
 * and hands them to Write in one piece. Only a descriptor that the constructor opened is closed
 * again.
 */
#include "platform/hosted/live/terminal_screen.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_files.h"

namespace hosted::live {

TerminalScreen::TerminalScreen() {
  fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    fd_ = 2;
  } else {
    owns_fd_ = true;
  }
  is_terminal_ = isatty(fd_) != 0;
  BuildCodePage();
}

TerminalScreen::~TerminalScreen() {
  if (owns_fd_) ::close(fd_);
}

uint8_t TerminalScreen::Rows() const {
  // A 43-row terminal gives 43, a 60-row one 50; 24 rows, or a failed size query, give 25.
  winsize size{};
  if (is_terminal_ && ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 25) {
    return static_cast<uint8_t>(size.ws_row > 50 ? 50 : size.ws_row);
  }
  return 25;
}

uint8_t TerminalScreen::OnText(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t ch = static_cast<uint8_t>(text[i]);
    // The terminal turns a line feed into CR LF itself.
    if (ch == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
    // Control codes other than CR and LF, and 0x7F, have empty entries and so print nothing.
    out += glyphs_[ch];
  }
  return Write(out) ? 0 : ErrorWriteFault;
}

void TerminalScreen::OnTextClear() {
  if (is_terminal_) Write("\x1b[H\x1b[2J");
}

bool TerminalScreen::Write(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    // A write may take only part of the text, so the loop goes on from `done`; an interrupted call
    // is simply repeated.
    const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What each byte shows: printable ASCII as it is, CR and LF as line ends, the upper
// half of code page 437 through iconv.
void TerminalScreen::BuildCodePage() {
  for (int b = 0; b < 256; ++b) {
    if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n') glyphs_[b].assign(1, static_cast<char>(b));
  }
  iconv_t cd = iconv_open("UTF-8", "CP437");
  // Without the converter the upper half stays empty, while ASCII still prints.
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (int b = 0x80; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* in_p = in;
    char* out_p = out;
    size_t in_left = 1, out_left = sizeof out;
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1)) {
      glyphs_[b] = std::string(out, static_cast<size_t>(out_p - out));
    }
  }
  iconv_close(cd);
}

}  // namespace hosted::live
