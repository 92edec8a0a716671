/*
 * Defines the shared K-line display settings with their values at program start.
 */
#include "charts/draw/chartstate.h"

int KLineMode = -1;
int AntiAlias = 1;
