// The keyboard BIOS (INT 16h) on the hosted PC's keyboard queue.
#include "platform/keyboard.h"

#include "platform/hosted/pc.h"

bool KeyWaiting() { return hosted::ThePc().keyboard().Waiting(); }

// Waits for a keystroke a refresh at a time, for as long as the host lets a wait last;
// 0 when it gives up.
uint16_t KeyRead() {
  hosted::Pc& pc = hosted::ThePc();
  uint16_t keystroke = 0;
  for (int64_t waited = 0; !pc.keyboard().Pop(&keystroke); waited += hosted::kDotsPerRefresh) {
    if (!pc.host().KeepWaitingForKeystroke(waited)) return 0;
    pc.clock().WaitUntil(pc.clock().Now() + hosted::kDotsPerRefresh);
  }
  return keystroke;
}
