#include "platform/hosted/main/live_main.h"
#include "setconv/converter_run.h"

int main(int argc, char** argv) { return hosted::RunLive({"setconv", ConverterMain, false}, argc, argv); }
