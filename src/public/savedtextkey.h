// Installs the saved-text key from the settings: Setting.ini [Security] SafePwdKey, 32
// printable ASCII characters, by default the built-in key that every saved password so far
// was written with. Run once at start-up, after the user folder is known.
#pragma once

// True when the setting held a usable key (or was absent, so that the default is in force);
// a key of the wrong form is ignored and the default stays in force.
bool LoadSavedTextKeySetting();
