// The trader-reply dispatcher: one message 2566 at a time, on the main thread.
#include <cstring>

#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/timerecorder.h"
#include "public/utildata.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "win/winapi.h"

namespace {

constexpr uint32_t kTradeLatencyItem = 3;

// The result points into the reply's own buffer, so it may be used only until HandBack; a zero
// lParam gives null, which callers test for.
const char* TextOf(win::LPARAM lParam) { return reinterpret_cast<const char*>(lParam); }

// Keeps what stands before the marker: "Refused. Server message: x" gives "Refused. " with its
// trailing space. A null text gives an empty string, and a text without the marker comes back
// whole.
std::string CutServerMessage(const char* text) {
    std::string s = text ? text : "";
    size_t at = s.find("Server message:");
    if (at != std::string::npos) s.resize(at);
    return s;
}

bool HasText(const std::string& s, const char* needle) { return GbkFindText(s.c_str(), needle) != nullptr; }

// Output beyond 127 characters is cut by snprintf, so this suits short labels only. The format
// must hold exactly one int conversion.
std::string Format(const char* fmt, int v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string FormatD(const char* fmt, double v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

}  // namespace

namespace {
// The context is the session pointer that the constructor registered together with this function,
// which is why the cast back is valid.
void DispatcherOrderSent(void* context, const SentOrderCall& call) {
    static_cast<TradeSession*>(context)->OnOrderSent(call);
}
}  // namespace

TradeSession::TradeSession(TradeHooks& hooks, TradeWindowFacade& window) : hooks_(hooks), window_(window) {
    // The latest session is the one whose orders the library's takes go to.
    SetOrderSentObserver(&DispatcherOrderSent, this);
    // The night session's trades sort before the day's as NightTrade.ini, read at start-up, says.
    settings_.resortTrade = NightResortTrade;
    settings_.beginMinute = NightBeginMinute;
}

TradeSession::~TradeSession() {
    // A session created later may have registered itself meanwhile; clearing without this test
    // would cut off that session's order reports.
    if (OrderSentObserverContext() == this) SetOrderSentObserver(nullptr, nullptr);
    FlushSessionFiles(true);
    // A session that ends with the program still holds its positions' stop lists.
    ReleaseAllStopOrders();
    FreeContractTable();
}

// Gives a reply buffer back to the library that allocated it. A zero lParam or an unloaded library
// makes it a no-op. Afterwards callers may still test lParam against zero, but must not read
// through it, so they copy texts and records first.
void TradeSession::HandBack(win::LPARAM lParam) {
    if (lParam && api().TraderDllFree) api().TraderDllFree(reinterpret_cast<void*>(lParam));
}

// Queues a reply for the main window instead of handling it in place, so the caller finishes its
// own work first. Nothing is posted before there is a main window.
void TradeSession::Post(win::WPARAM wParam, win::LPARAM lParam) {
    if (mainWnd_) win::PostMessageA(mainWnd_, UM_TRADER_REPLY, wParam, lParam);
}

void TradeSession::PostOrderLinesChanged() {
    if (mainWnd_) win::PostMessageA(mainWnd_, UM_ORDER_LINES, 0, 0);
}

// The box is modal and runs its own message loop, so further replies can be dispatched before it
// returns. Callers therefore copy the text, hand the buffer back and settle their state before
// calling it.
int TradeSession::Box(const std::string& text, const char* caption, win::UINT flags) {
    return win::MessageBoxA(mainWnd_, text.c_str(), caption, flags | win::MB_TOPMOST);
}

// An empty result can mean an empty file as well as a failure; a caller that must tell them apart
// uses the form that returns a bool.
std::string TradeSession::TakeFileText(const char* path) {
    std::string out;
    TakeFileText(path, out);
    return out;
}

bool TradeSession::TakeFileText(const char* path, std::string& out) {
    // A reply's text for the message area: at most 16 MB; a larger or unreadable file gives
    // no text. The temporary file goes either way when it lies in the library's folder.
    constexpr uint32_t kTextLimit = 16u << 20;
    // Cleared before any exit, so a failed call cannot leave an earlier text in the caller's
    // string.
    out.clear();
    if (!path || !*path) return false;
    bool ok = false;
    int f = FileOpen(path, "rb");
    if (f >= 0) {
        const uint32_t size = FileSize(f);
        // The limit is checked before memory is taken; exactly 16777216 bytes still passes. An
        // empty file counts as success with an empty text, while a short read drops everything and
        // fails.
        if (size <= kTextLimit) {
            out.assign(size, '\0');
            ok = !size || FileRead(f, out.data(), 1, size) == size;
            if (!ok) out.clear();
        }
        FileClose(f);
    }
    // Comes after FileClose, because Windows refuses to delete a file that is still open without
    // delete sharing. It also runs when the open or the read failed.
    if (InTraderLibraryFolder(path)) win::DeleteFileA(path);
    return ok;
}

// Entry point for the replies. The low 16 bits of wParam are the kind and the next 16 the status:
// 0x00040003 is kind 3 with status 4. Depending on the kind, lParam is a library buffer, a plain
// number or a mere flag, so the hand-back is decided in each branch and not once at the end.
int TradeSession::OnTraderReply(win::WPARAM wParam, win::LPARAM lParam) {
    if (!api().GetTraderDllVersion) return 0;
    // The orders sent since the last reply are in the store before any reply about them (a
    // reply of kind 0, ignored below, is the session's own call for it).
    if (!sentOrders_.empty()) ApplySentOrders();
    const int kind = static_cast<int>(wParam & 0xffff);
    // The mask makes the status 0 to 65535, never negative. A state that can be negative has to
    // travel in lParam, as the connection state does.
    const int status = static_cast<int>((wParam >> 16) & 0xffff);
    const char* text = TextOf(lParam);
    switch (kind) {
        case kReplyConnectionState:
            // Here lParam is the state itself, not a buffer, so nothing is handed back.
            OnConnectionState(static_cast<int>(lParam));
            break;
        case kReplyLoginProgress: {
            auto& servers = window_.Items("XPListBox1");
            // The status is an index into the server list; one past the end of the list is
            // ignored.
            if (status < static_cast<int>(servers.size())) window_.Selection("XPListBox1") = status;
            break;
        }
        case kReplySettlementInfo: {
            // The same reply serves three askers, tried in this order: an open statistics dialog,
            // the query page at login step 16, and the login chain at step 0. At any other step
            // the buffer is only released.
            if (statisticsDialog) {
                // The statistics dialog reads a statement, or a text saying none was issued;
                // any other failure text goes to it by message and the dialog hands it back.
                const bool statement = status == 0 && lParam;
                if (statement || (text && (HasText(text, "未发布") || HasText(text, "未生成")))) {
                    hooks_.OnStatementReply(status, text);
                    HandBack(lParam);
                } else {
                    // Ownership moves to the dialog with this message. Handing the buffer back
                    // here as well would free it before the posted message is read.
                    win::PostMessageA(statisticsDialog, UM_STATEMENT_ERROR, static_cast<win::WPARAM>(lParam), 0);
                }
            } else if (loginStep == 16) {
                if (status == 0 && lParam) {
                    // A true result means the hook has kept the buffer. On false both the buffer
                    // and the file it names are still ours to dispose of.
                    if (!hooks_.OnHistoryQueryReply(status, text, lParam)) {
                        // The text is thrown away; the call is made for its side effect of
                        // deleting the temporary file.
                        TakeFileText(text);
                        HandBack(lParam);
                    }
                    // The statement choice's texts again.
                    const bool monthly = window_.Selection("XPRadioButton6") == 1;
                    window_.SetText("LabelQueryEnd", monthly ? "查询月份:" : "查询日期:");
                    window_.SetText("Label22",
                                    monthly ? "月份格式为YYYYMM，如200708。不填月份则查询当月。"
                                            : "日期格式为YYYYMMDD，如20070801。不填日期则查询当日。",
                                    TextColor::Blue);
                } else {
                    window_.SetText("Label22", text ? text : "查询结算单失败，系统内存不足。", TextColor::Red);
                    HandBack(lParam);
                }
            } else if (loginStep == 0) {
                std::string fileText;
                // The buffer holds the file's path, so the file must be read before HandBack. The
                // failure text is copied for the same reason.
                const bool haveText = status == 0 && lParam && TakeFileText(text, fileText);
                std::string failure = status != 0 && text ? text : "";
                HandBack(lParam);
                // The chain gets a null failure text when the status was 0 but no statement could
                // be read, and the library's own text when the status was not 0 and a text came
                // with it.
                OnChainStatement(status == 0 && lParam && haveText, fileText,
                                 status != 0 && text ? failure.c_str() : nullptr);
            } else {
                HandBack(lParam);
            }
            break;
        }
        case kReplySettlementConfirmed: {
            std::string failure = status != 0 && text ? text : "";
            HandBack(lParam);
            OnChainSettlementConfirmed(status, status != 0 && lParam ? failure.c_str() : nullptr);
            break;
        }
        case kReplyBrokerNotice:
            HandBack(lParam);
            OnChainBrokerNotice(status);
            break;
        case kReplyFutureToBankLimit:
            // A failed query resets the floor to 0, which the bank labels take as "no floor" and
            // show as an empty notice.
            withdrawalFloor = status == 0 && lParam ? *reinterpret_cast<const int32_t*>(lParam) : 0;
            // With status 4 lParam is not treated as a library buffer and is left alone.
            if (status != 4) HandBack(lParam);
            OnChainWithdrawalFloor();
            break;
        case kReplyLoginDone:
            OnLoginDone(status, lParam);
            break;
        case kReplyOrderInsertError:
        case kReplyExecOrderInsertError:
            if (status == 0) {
                HandBack(lParam);
            } else {
                std::string copy = text ? text : "";
                HandBack(lParam);
                // After HandBack lParam serves only as a flag telling whether a text came; the
                // text itself is read from the copy.
                OnOrderInsertError(status, lParam ? copy.c_str() : nullptr, kind == kReplyExecOrderInsertError);
            }
            break;
        case kReplyOrderActionError:
            if (status == 0) {
                HandBack(lParam);
            } else {
                OnOrderActionError(status, lParam);  // hands the buffer back itself
            }
            break;
        case kReplyInstrument:
            OnInstrument(status, lParam);
            break;
        case kReplyTradingAccount:
            // The chain's own status-4 post is a failure without a text.
            OnTradingAccount(status, status == 4 ? 0 : lParam);
            break;
        case kReplyInvestorPosition:
            OnPositionReply(status, lParam);
            break;
        case kReplyTrade:
            OnTradeQueryReply(status, lParam);
            break;
        case kReplyOrder:
            OnOrderQueryReply(status, lParam);
            break;
        case kReplyPasswordChanged:
            OnPasswordChanged(status, lParam);
            break;
        case kReplyMaxOrderVolume:
            OnMaxOrderVolume(status, lParam);
            break;
        case kReplySinglePosition:
            if (status == 0 && lParam) {
                const auto* p = reinterpret_cast<const CZorqInvestorPositionField*>(lParam);
                // Records with a volume below 1 are dropped and change nothing; the buffer goes
                // back in either case.
                if (p->Volume >= 1) {
                    CZorqInvestorPositionField copy = *p;
                    // Forces a terminator into the copy, so the contract code can be read as a
                    // string even if the field arrived full.
                    copy.InstrumentID[31] = 0;
                    ApplySinglePosition(copy);
                }
            }
            HandBack(lParam);
            break;
        case kReplyMoneyHistory:
            // The query page's reply; without a window to take it the file and the buffer go.
            if (!hooks_.OnHistoryQueryReply(status, text, lParam)) {
                if (status == 0 && lParam) TakeFileText(text);
                HandBack(lParam);
            }
            break;
        case kReplyOrderReturn:
            if (!lParam) {
                WriteJournal(0, "2|内存不足，部分委托未能保存");
            } else {
                CZorqOrderField r = *reinterpret_cast<const CZorqOrderField*>(lParam);
                OnOrderReturn(r);
                HandBack(lParam);
            }
            PostOrderLinesChanged();
            break;
        case kReplyTradeReturn:
            if (!lParam) {
                window_.SetText("Label15", "内存不足，部分成交未能保存，程序可能无法正常运行。", TextColor::Red);
                WriteJournal(0, "2|内存不足，部分成交未能保存");
                window_.SetVisible("Label15", true);
                hooks_.Panel14Resize();
            } else {
                TimeRecorder* tr = TimeRecorder::GetInstance();
                // The two Record calls enclose the copy, the hand-back and OnTradeRecord; the
                // redraw post further down lies outside the measured span.
                tr->Record(kTradeLatencyItem, 1, 0);
                CZorqTradeField t = *reinterpret_cast<const CZorqTradeField*>(lParam);
                // Only status 0 returns the buffer here. The record was copied first, so
                // OnTradeRecord runs the same way for any status.
                if (status == 0) HandBack(lParam);
                OnTradeRecord(t, false);
                tr->Record(kTradeLatencyItem, 0, 7);
            }
            PostOrderLinesChanged();
            break;
        case kReplyBank:
            OnBank(status, lParam);
            break;
        case kReplySystemMessage:
            if (text) {
                // The copy lets the buffer go back before the box opens, since the box may stay up
                // for a long time.
                std::string copy = text;
                HandBack(lParam);
                Box(copy, "交易系统提示", win::MB_ICONINFORMATION);
            }
            break;
        case kReplyExchangeStatus:
            OnExchangeStatus(lParam);
            break;
        case kReplyCFMMC:
            if (status != 0) {
                if (loginStep == 16 && queryTab == 1)
                    window_.SetText("Label22", text ? text : "系统内存不足。", TextColor::Red);
                HandBack(lParam);
            } else if (lParam) {
                // One centre window at a time: while it is open a second reply is only
                // handed back.
                if (cfmmcFormOpen) {
                    HandBack(lParam);
                    break;
                }
                // The 52 bytes are copied so that the buffer can go back before the form is shown.
                // The array outlives the form, which is deleted in this same block.
                int32_t words[13];
                std::memcpy(words, reinterpret_cast<const void*>(lParam), sizeof words);
                auto* form = new TQueryCFMMCForm(nullptr, words, programVersion);
                HandBack(lParam);
                // Set before ShowModal, whose message loop can dispatch another reply of this
                // kind; the flag is what sends that one away. It is cleared only after the form is
                // deleted.
                cfmmcFormOpen = true;
                hooks_.BeginModalDialog();
                form->ShowModal();
                hooks_.EndModalDialog();
                delete form;
                cfmmcFormOpen = false;
            }
            break;
        case kReplyExecOrderActionError:
            if (status != 0 && text) WriteJournal(3014, ("1|" + std::string(text)).c_str());
            HandBack(lParam);
            break;
        case kReplyExecOrder:
            OnExecQueryReply(status, lParam);
            break;
        case kReplyExecOrderReturn:
            if (!lParam) {
                WriteJournal(0, "2|内存不足，部分行权宣告未能保存");
            } else {
                CZorqExecOrderField e = *reinterpret_cast<const CZorqExecOrderField*>(lParam);
                OnExecReturn(e);
                HandBack(lParam);
            }
            PostOrderLinesChanged();
            break;
        case kReplyBankBalance:
            if (status == 0 && lParam) {
                // A floor of 500 shows the notice with 500 in it; a floor of 0 clears the label.
                window_.SetText("LabelBankNotice",
                                withdrawalFloor ? Format("交易期间，出金下限为%i元。", withdrawalFloor) : "");
                window_.SetText("PanelBank3",
                                FormatD("%.2f", reinterpret_cast<const CZorqBankBalanceField*>(lParam)->Balance));
                HandBack(lParam);
            } else if (status == 0) {
                window_.SetText("LabelBankNotice", "查银行资金失败，系统内存不足。", TextColor::Red);
            } else {
                std::string t = text ? text : "查银行资金失败，系统内存不足。";
                HandBack(lParam);
                window_.SetText("LabelBankNotice", t, TextColor::Red);
                Box(t, "错误", win::MB_ICONERROR);
            }
            break;
        case kReplyBankTransferDetail:
            if (status != 0) {
                window_.SetText("XPMemoBank", text ? text : "查转帐记录失败，系统内存不足。");
            } else if (lParam) {
                window_.SetText("XPMemoBank", TakeFileText(text));
            }
            // Handed back last, because both the failure text and the path given to TakeFileText
            // point into this buffer.
            HandBack(lParam);
            break;
        case kReplyBankToFuture:
        case kReplyFutureToBank: {
            const bool toFuture = kind == kReplyBankToFuture;
            std::string t = text ? text : "";
            HandBack(lParam);
            if (status == 0) {
                // The edit box is emptied only on success; after a failed transfer its content
                // stays. The two amounts are then marked as to be queried, since the transfer has
                // made the shown figures stale.
                window_.SetText("XPPriceEditBank2", "");
                window_.SetText("LabelBankNotice",
                                lParam ? t : (toFuture ? "转帐（银行转期货）成功。" : "转帐（期货转银行）成功。"),
                                TextColor::Blue);
                window_.SetText("PanelBank2", "待查");
                window_.SetText("PanelBank3", "待查");
            } else {
                if (!lParam) t = toFuture ? "转帐（银行转期货）失败，系统内存不足。" : "转帐（期货转银行）失败，系统内存不足。";
                window_.SetText("LabelBankNotice", t, TextColor::Red);
                Box(t, "错误", win::MB_ICONERROR);
            }
            break;
        }
        case kReplyBankAccount:
            OnBankAccount(status, lParam);
            break;
        case kReplyBankAccountUpdate:
            OnBankAccountUpdate(lParam);
            break;
        default:
            // Kinds 0, 1, 18-20, 31-34, 39-44 and above 48 are ignored.
            break;
    }
    return 0;
}

void TradeSession::OnConnectionState(int s) {
    // Done at every login step: a change of connection state ends the wait for a refresh, which
    // would otherwise stay marked as running.
    refreshInFlight = 0;
    if (loginStep < 12) return;
    // Back after a lost link (a "connecting" report on the way counts as still down).
    const bool reconnected = (connectionState < 0 || linkPause_ == LinkPause::Down) && s > 0;
    connectionState = s;
    // Remembers the loss across intermediate reports. With states -1, 0, 1 the 0 overwrites
    // connectionState, and only this mark lets the 1 still count as a reconnection.
    if (s < 0) linkPause_ = LinkPause::Down;
    hooks_.RepaintTradeStatus();
    if (reconnected) {
        // The pause state and both flags are set before the refresh is started, so that
        // NoteRefreshed counts its replies from the beginning.
        linkPause_ = LinkPause::Refreshing;
        ordersBack_ = positionsBack_ = false;
        lastQueryTick = 0;
        hooks_.ResetRefreshThrottle();
        hooks_.XPButton4Click(true);
    }
    if (s == -1) {
        win::SYSTEMTIME st{};
        win::GetLocalTime(&st);
        const int today = st.wYear * 10000 + st.wMonth * 100 + st.wDay;
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        // The day is compared as a number, 5 March 2024 being 20240305. A missing entry reads as 0
        // and so warns; an entry of today or later keeps quiet.
        if (cfg->GetInt(11, "Config", "lndw", 0) < today) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%u%02u%02u", st.wYear, st.wMonth, st.wDay);
            // Written before the box opens, so another loss reported while the box is up finds
            // today's date and opens no second one.
            cfg->WriteString(11, "Config", "lndw", buf);
            Box("与交易服务器的网络连接已断开，正在重新连接。网络断开期间，止损止盈、条件单等功能将不可用。  \n\n"
                "要提高网络的可靠性，登录交易时应选择与您网络类型对应的交易站点，即电信用户登录电信站点、\n"
                "联通用户登录联通站点。交易期间，请勿运行占用网络带宽大的程序。\n\n本信息每日仅提示一次。",
                "警告", win::MB_ICONWARNING);
        }
    }
}

// Only an exact match counts; a longer text containing these words, or a null, gives false.
bool RefusedUnsentByLink(const char* text) { return text && std::strcmp(text, "未登录") == 0; }

// Ends the pause after a reconnection once both orders and positions have been refreshed, in
// either order; repeats of one do no harm. If the link drops in between, the state is Down again,
// later calls are ignored, and the next reconnection starts with both flags cleared.
void TradeSession::NoteRefreshed(bool orders) {
    if (linkPause_ != LinkPause::Refreshing) return;
    (orders ? ordersBack_ : positionsBack_) = true;
    if (!ordersBack_ || !positionsBack_) return;
    // Left before the hook runs, so the hook already finds the pause over and a further call
    // cannot fire it twice.
    linkPause_ = LinkPause::None;
    hooks_.OnLinkRestored();
}

void TradeSession::OnOrderInsertError(int, const char* text, bool execOrder) {
    // Runs before the journal and the box, and also without a text, so the refusal is recorded
    // before the box's loop can bring in more replies. Exercise orders skip it, as they do the
    // task hook and the closing advice.
    if (!execOrder) InsertRefused(text ? CutServerMessage(text).c_str() : "");
    if (text) {
        std::string t = CutServerMessage(text);
        WriteJournalPair(3012, "1||", t.c_str());
        if (!execOrder) hooks_.OnTaskInsertError(t.c_str());
        if (!execOrder && (HasText(t, "过平仓") || HasText(t, "超过可平仓数量") || HasText(t, "超过可平今数量") ||
                           HasText(t, "大于可平仓数量") || HasText(t, "超过可平数量"))) {
            // Appended only after the journal and the task hook have had the plain text, so the
            // advice appears in the box alone.
            t += "\r\n\r\n\r\n解决方法：\r\n1. 如持仓数量显示不正确，请在持仓列表中点击鼠标右键，选择“刷新”；\r\n"
                 "2. 对于上海期货交易所合约，今仓请使用“平今”，昨仓请使用“平仓”；\r\n"
                 "3. 登录交易时，电信用户请选择电信站点，联通用户请选择联通站点。";
        }
        Box(t, "错误", win::MB_ICONWARNING);
    } else {
        Box("系统内存不足。", "错误", win::MB_ICONERROR);
    }
    if (tradeWindowVisible) hooks_.RefocusTradeWindow();
}

void TradeSession::OnOrderActionError(int, win::LPARAM lParam) {
    const char* buffer = TextOf(lParam);
    // A true result means that a task has claimed this refusal; it is then neither journaled nor
    // shown to the user.
    if (buffer && hooks_.OnTaskCancelError(buffer)) {
        HandBack(lParam);
        return;
    }
    std::string t;
    char ref[14];
    if (buffer) t = CancelRefusalText(buffer, ref);  // never read past a short record
    HandBack(lParam);
    WriteJournalPair(3014, "1|", buffer ? t.c_str() : "系统内存不足");
    // The box's own loop may dispatch further replies; this one is finished with first.
    Box(buffer ? t : std::string("撤单出错，系统内存不足。"), "错误", win::MB_ICONERROR);
    hooks_.RefocusTradeWindow();
}

void TradeSession::OnTradingAccount(int status, win::LPARAM lParam) {
    const char* text = TextOf(lParam);
    if (status != 0 || !lParam) {
        const std::string t = text ? text : "查询失败，系统内存不足。";
        HandBack(lParam);
        // In the chain a failed funds query ends the login like the other steps.
        if (loginStep == 5) {
            refreshInFlight = 0;
            ChainCloseAndReset(t);
            return;
        }
        window_.SetText("Label22", t, TextColor::Red);
        return;
    }
    // A successful reply comes in two forms: one naming a file, whose path starts 136 bytes into
    // the buffer, and one that is the account record itself. Only the file form moves the login
    // chain on from step 5.
    if (IsFundsFileReply(text)) {
        // Read even when the text will not be shown, since reading also removes the temporary
        // file.
        std::string fileText = TakeFileText(text + 136);
        if (queryFileFlag == 100) window_.SetText("XPMemo3", fileText);
        queryFileFlag = 0;
        if (loginStep == 5) ChainBankSteps();
    } else {
        CZorqTradingAccountField f;
        std::memcpy(&f, text, sizeof f);
        if (orderEntryMode == 1) window_.SetText("XPEdit6", FormatD("%.2f", f.Available));
        hooks_.SetAvailableFunds(f.Available);
        hooks_.RepaintTradeStatus();
        window_.SetText("LabelBankNotice", withdrawalFloor ? Format("交易期间，出金下限为%i元。", withdrawalFloor) : "");
        window_.SetText("PanelBank2", FormatD("%.2f", f.Withdrawable));
    }
    HandBack(lParam);
    window_.SetText("Label22", "日期格式为YYYYMMDD，如20070801。", TextColor::Blue);
    // Only a funds query made as part of a refresh ends that refresh; an answer to some other
    // funds query leaves the in-flight mark alone.
    if (refreshFundsAsked) {
        refreshFundsAsked = false;
        refreshInFlight = 0;
    }
}

void TradeSession::OnPasswordChanged(int status, win::LPARAM lParam) {
    if (status == 0) {
        // On success lParam is only a flag choosing between the funds password and the trading
        // password, and is not handed back.
        Box(lParam ? "修改资金密码成功，下次请使用新密码。" : "修改交易密码成功，下次登录请使用新密码。  ",
            "修改密码成功", win::MB_ICONINFORMATION);
    } else {
        std::string t = lParam ? TextOf(lParam) : "系统内存不足。  ";
        HandBack(lParam);
        Box(t, "修改密码失败", win::MB_ICONERROR);
    }
    hooks_.RefocusTradeWindow();
}

void TradeSession::OnMaxOrderVolume(int status, win::LPARAM lParam) {
    if (status != 0 || !lParam) {
        const char* text = TextOf(lParam);
        if (orderEntryMode == 0) {
            window_.SetText("Label1005", text ? text : "查询可开平数量失败，系统内存不足。", TextColor::Red);
            HandBack(lParam);
        } else {
            std::string t = text ? text : "查询可开数量失败，系统内存不足。  ";
            HandBack(lParam);
            Box(t, "提示", win::MB_ICONWARNING);
            hooks_.RefocusTradeWindow();
        }
        // The hook is told of a failure too, with null in place of a record.
        hooks_.OnMaxOrderVolume(nullptr);
        return;
    }
    CZorqMaxOrderVolumeField rec;
    std::memcpy(&rec, reinterpret_cast<const void*>(lParam), sizeof rec);
    rec.InstrumentID[31] = 0;
    HandBack(lParam);
    // Called before the checks on the form's contract and offset, so the hook receives every
    // successful answer, including those the label will not show.
    const int r = hooks_.OnMaxOrderVolume(&rec);
    const char* label = orderEntryMode == 0 ? "Label1005" : "Label9";
    std::string kept = window_.Text(label);
    // The form's current contract, hedge flag and offset item come from the order entry.
    const std::string formCode = window_.Text(orderEntryMode == 0 ? "ComboBox1001" : "ComboBox1");
    const std::string formHedge = window_.Text("OrderHedgeFlag");
    const char hedge = formHedge.empty() ? '1' : formHedge[0];
    // The user may have changed the form since the query was sent, so the answer is shown only if
    // it still fits. The contract is compared without regard to case, and an empty hedge flag
    // counts as '1'.
    bool keep = GbkEqualsNoCase(rec.InstrumentID, formCode) && rec.HedgeFlag == hedge;
    if (orderEntryMode == 0) {
        const int offsetItem = window_.Selection("ComboBox1002");
        // Offset '0' fits list items 0, 3 and 4, offset '1' fits item 2, and offset '3' fits item
        // 1. An answer for any other pairing is not for the current selection.
        keep = keep && ((rec.Offset == '0' && (offsetItem == 0 || offsetItem == 3 || offsetItem == 4)) ||
                        (rec.Offset == '1' && offsetItem == 2) || (rec.Offset == '3' && offsetItem == 1));
    } else {
        if (r == 1) hooks_.RequestAccountFunds();
        keep = keep && rec.Offset == '0';
    }
    // The keyboard form's hint takes only the answers of its own query; the order panels'
    // answers (other offsets, the sell side of another box) leave it alone.
    if (!keep && orderEntryMode != 0) return;
    if (!keep) kept.clear();
    // An answer only replaces a text already in the label; an empty label stays empty.
    if (!kept.empty()) {
        std::string t;
        if (rec.Offset == '0' && rec.Direction == '0') t = Format("可买开: %i", rec.Volume);
        else if (rec.Offset == '0' && rec.Direction == '1') {
            // A second sell answer (the form's and a panel's query) replaces the first.
            std::string base = kept;
            // With "可买开: 5" in the label, a sell answer of 3 gives "可买开: 5 可卖开: 3", and a later
            // one of 4 replaces just the sell part. A buy answer rewrites the whole label, so a
            // sell part shown earlier disappears.
            const size_t at = base.find(" 可卖开: ");
            if (at != std::string::npos) base.erase(at);
            t = base + Format(" 可卖开: %i", rec.Volume);
        } else if (rec.Offset == '3') t = Format("可平今: %i", rec.Volume);
        else t = Format("可平: %i", rec.Volume);
        kept = t;
    }
    window_.SetText(label, kept, orderEntryMode == 0 ? TextColor::Blue : TextColor::Default);
}

// Here lParam is a packed number and never a buffer: the low 16 bits are the state, the next 16
// the exchange's index, so 0x00020001 is state 1 of exchange 2. A value of 0 instead asks for a
// new login, which is done only from step 12 on.
void TradeSession::OnExchangeStatus(win::LPARAM lParam) {
    if (lParam == 0) {
        if (loginStep >= 12) {
            WriteJournal(3016, "0|");
            ForcedRelogin();
        }
        return;
    }
    const int state = static_cast<int>(lParam & 0xffff);
    const int index = static_cast<int>((lParam >> 16) & 0xffff);
    if ((state != 1 && state != 2) || !api().GetExchangeID) return;
    // Zeroed at the start and terminated again after the call, so the id can be read as a string
    // even if the library writes nothing or fills the array.
    char id[64] = {};
    api().GetExchangeID(index, id);
    id[sizeof id - 1] = 0;
    WriteJournal(3016, ((state == 1 ? "1|" : "2|") + std::string(id)).c_str());
    // State 2 is only journaled. State 1 also releases what was waiting for this exchange, the
    // pending orders before the condition orders.
    if (state == 1) {
        hooks_.SubmitPendingOrders(id);
        hooks_.FireOpenConditionOrders(id);
    }
}
