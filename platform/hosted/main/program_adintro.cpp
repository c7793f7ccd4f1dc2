#include "adintro/intro_run.h"
#include "platform/hosted/main/live_main.h"

int main(int argc, char** argv) { return hosted::RunLive({"adintro", IntroMain, true}, argc, argv); }
