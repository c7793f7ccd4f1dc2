// The integrity self-check of the program's own file.
#pragma once

// True when the program's own file is unchanged since it was built.
bool ProgramFileIntact();
