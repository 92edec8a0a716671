// Chart-wide K-line display settings shared by every K-line view.
#pragma once

// Bar drawing style: non-zero draws rising candles and volume bars hollow; -1 until the
// first K-line view has read the settings.
extern int KLineMode;
// Non-zero allows anti-aliased curves.
extern int AntiAlias;
