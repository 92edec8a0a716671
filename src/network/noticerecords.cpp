/*
 * Matches a message by its id and wParam to one record type and lets that type's Take claim the
 * record; a null result counts as nothing freed.
 */
#include "network/noticerecords.h"

#include "network/codetablereply.h"
#include "network/locallink.h"
#include "network/relogin.h"
#include "network/reply.h"

const win::UINT kRecordNoticeMessages[4] = {CodeTableRangeRecord::kMessage, AccountNoticeRecord::kMessage,
                                            LocalLinkCodeNotice::kMessage, ClientPairRecord::kMessage};

bool ReleaseNoticeRecord(const win::MSG& m) {
    // Only the low word is compared for the market event, so 0x50000 plus the event still matches;
    // the link checks compare the whole wParam.
    const win::WPARAM event = m.wParam & 0xFFFF;
    if (m.message == CodeTableRangeRecord::kMessage && event == kMarketEventMoreParts)
        return CodeTableRangeRecord::Take(m) != nullptr;
    if (m.message == AccountNoticeRecord::kMessage && m.wParam == kLinkLostKicked)
        return AccountNoticeRecord::Take(m) != nullptr;
    if (m.message == LocalLinkCodeNotice::kMessage && m.wParam == kLocalLinkCode)
        return LocalLinkCodeNotice::Take(m) != nullptr;
    // No wParam test here: Take's result alone decides.
    if (m.message == ClientPairRecord::kMessage) return ClientPairRecord::Take(m) != nullptr;
    return false;
}
