// The records the network's notices hand to the main window, as one list: the code-table
// range of UM_MARKET_EVENT, the account notice of UM_LINK_LOST, the local link's code record
// of UM_LOCAL_LINK and the re-login's client pair of UM_RELOGIN_DONE. For queues that no
// handler will see: a closing window's, a drain of what the clients posted.
#pragma once

#include "win/user.h"

// The messages among those notices that can carry a record.
extern const win::UINT kRecordNoticeMessages[4];

// Frees the record the message carries, through the record type of its kind, when it is one
// of those notices and carries one (nothing else is done); true when it freed one.
bool ReleaseNoticeRecord(const win::MSG& m);
