// Opl2Chip is header-only; this unit keeps the header compiled on its own.
#include "platform/hosted/opl2/opl2_chip.h"
