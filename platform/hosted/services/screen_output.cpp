// The screen text output on the hosted PC's text screen.
#include "platform/console.h"
#include "platform/hosted/pc.h"

void ScreenOutput(const char* text, uint16_t length) {
  hosted::ThePc().EndFileWork();  // an end held during the file work comes here
  hosted::TextScreen& screen = hosted::ThePc().text();
  screen.SetAttribute(ConsoleTextAttribute());
  screen.Write(text, length);
}

uint8_t ScreenOutputResult() { return hosted::ThePc().text().TakeOutputError(); }
