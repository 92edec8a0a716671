// Hooks the options and bonds subsystem into the market data: the data-centre factories of
// types 1 (options) and 3 (bonds), the deliverable-bond step of the block rebuild, and the
// option code aliases of the code mapping.
#pragma once

// Installs all of them; safe to call more than once. The program calls it at start-up,
// before the first data-centre reload.
void InstallOptionsAndBonds();
// Takes them out again (the market data's built-in choices return); for tests.
void UninstallOptionsAndBonds();
