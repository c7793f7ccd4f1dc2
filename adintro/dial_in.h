// The mailbox's dial-in number: 15 characters (a fictitious number in the 0555 range).
#pragma once

#define MORV_DIAL_IN_NUMBER "(0555) 01 23 45"
static_assert(sizeof(MORV_DIAL_IN_NUMBER) - 1 == 15, "the dial-in number fills 15 characters");
