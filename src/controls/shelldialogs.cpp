/*
 * Holds the single opener table, built empty on the first ShellDialogs call.
 */
#include "controls/shelldialogs.h"

ShellDialogOpeners& ShellDialogs() {
    static ShellDialogOpeners openers;
    return openers;
}
