/*
 * Runs the option screener, from its form to the user block that receives the result.
 * XPButton1Click reads the criteria, posts a kick-off message and shows the modal progress window,
 * whose message loop brings each reply through WndProc to OnReply. OnReply stores the reply in the
 * shared market records, then asks for the next batch or step: underlying prices, candidate
 * selection, candidate prices, volumes, open interest. Finish applies the last tests and saves the
 * block. requestId separates current replies from stale ones, and timerTag carries the waiting,
 * timeout and failure states to Outcome.
 */
#include "analytics/windows/optionfilterform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analytics/calccenter.h"
#include "analytics/commoncalculator.h"
#include "analytics/optionscalculator.h"
#include "controls/shelldialogs.h"
#include "marketdata/blocks.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "views/mvchild.h"
#include "views/reportmodel.h"

namespace {

OptionsCalculator* ScrOptions() { return CalcCenter::GetInstance()->GetOptions(); }

// The category is left out: market and contract index identify a contract here.
bool ScrSameContract(const STKPTR& a, const STKPTR& b) {
    return a.marketIndex == b.marketIndex && a.contractIndex == b.contractIndex;
}

// Bytes of one reply record: two 16-bit indices, then 8 or 4 bytes of values. Unknown kinds give
// 0, which ApplySortRecords rejects before dividing by it.
int ScrRecordSize(int kind) { return kind == 10 || kind == 7 ? 12 : kind == 6 || kind == 59 ? 8 : 0; }

PACKED_DATETIME ScrNow() {
    win::SYSTEMTIME t{};
    win::GetLocalTime(&t);
    return PACKED_DATETIME::Make(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

// The four bytes read as one number, so that two dates can be compared with a single >. This needs
// the later date to have the larger number.
uint32_t ScrPacked(PACKED_DATETIME d) {
    uint32_t v;
    std::memcpy(&v, &d, 4);
    return v;
}

}  // namespace

// One instance for the whole process. Its callbacks may be unset, so they are tested before each
// call.
OptionScreenerServices& ScreenerServices() {
    static OptionScreenerServices s;
    return s;
}

// Negative, zero or positive like strcmp. Both strikes are raw integers, and their difference must
// fit an int.
int CompareOptionStrike(const STKPTR& a, const STKPTR& b) { return ScrOptions()->GetStrikeRaw(a) - ScrOptions()->GetStrikeRaw(b); }

// ---- the screening ---------------------------------------------------------------------------

void OptionScreener::Progress(int p) {
    // The full mark is also the sign that the run finished, which Outcome reads; it is set even
    // without a progress window.
    if (p >= 1000) completed = true;
    if (setProgress) setProgress(p);
}

// The id is returned but not advanced: the kick-off message carries it and must still match. Step
// 0 with timerTag 0 is the state in which OnReply accepts that message.
int OptionScreener::Begin() {
    resultList.clear();
    candidateMap.clear();
    underlyingList.clear();
    candidateCount = 0;
    step = 0, batchIndex = 0;
    timerTag = 0;
    timerOn = true;
    completed = false;
    fetchedUnderlyings_ = false;
    sentLog.clear();
    return requestId;
}

// Without a quote client the progress window is closed and nothing is sent, which ends the run.
// Otherwise the new id makes replies to earlier requests stale, and tag 1 with zeroed ticks starts
// a fresh timeout for this request.
bool OptionScreener::Send(int kind, std::vector<STKPTR> items) {
    OptionScreenerServices& s = ScreenerServices();
    if (!s.quoteClientExists || !s.quoteClientExists()) {
        if (closeProgress) closeProgress();
        if (message) message(kScreenerNoClientText, "错误");
        return false;
    }
    ++requestId;
    sentLog.push_back(std::to_string(kind) + ":" + std::to_string(items.size()));
    if (s.requestSortData) s.requestSortData(static_cast<uint32_t>(requestId), kind, items, window);
    timerTag = 1;
    timeoutTicks = 0;
    return true;
}

// The list of underlyings is gathered once, with the first batch; later calls only take their
// slice of it. With batches of 100 and 250 underlyings, batchIndex 2 would send entries 200 to
// 249.
bool OptionScreener::RequestUnderlyingData(int kind) {
    if (batchIndex == 0 && !fetchedUnderlyings_) {
        underlyingList.clear();
        for (const std::string& product : products)
            for (const std::string& month : ScrOptions()->GetMonthsOfProduct(product)) {
                IDS* ids = ScrOptions()->GetUnderlyingOfMonth(product, month);
                if (!ids) continue;
                const STKPTR u(ids);
                // Neighbouring months can share one underlying, which is then asked for once. Only
                // the last entry is compared.
                if (!underlyingList.empty() && ScrSameContract(underlyingList.back(), u)) continue;
                underlyingList.push_back(u);
            }
        fetchedUnderlyings_ = true;
    }
    const size_t from = size_t(batchIndex) * kScreenerBatch;
    const size_t to = std::min(underlyingList.size(), from + kScreenerBatch);
    std::vector<STKPTR> items;
    for (size_t i = from; i < to; ++i) items.push_back(underlyingList[i]);
    return Send(kind, std::move(items));
}

// The map is flattened again for each batch, an underlying first and then its options, since the
// activity tests compare the two. It must not change between the batches of a step, or the slices
// would shift.
bool OptionScreener::RequestCandidateData(int kind) {
    std::vector<STKPTR> all;
    for (const auto& [u, options] : candidateMap) {
        all.push_back(u);
        all.insert(all.end(), options.begin(), options.end());
    }
    const size_t from = size_t(batchIndex) * kScreenerBatch;
    const size_t to = std::min(all.size(), from + kScreenerBatch);
    // Both ends are held within the list, so a batch past the end becomes empty instead of an
    // invalid range.
    std::vector<STKPTR> items(all.begin() + std::min(from, all.size()), all.begin() + to);
    return Send(kind, std::move(items));
}

// A length that is no multiple of the record size rejects the whole reply before anything is
// written: for kind 10, 24 bytes are two records and 20 are refused. Records of an unknown market
// or contract are skipped one by one. The values go into the market records themselves, not into a
// copy of the screener's.
bool OptionScreener::ApplySortRecords(int kind, const uint8_t* data, size_t length) {
    const int size = ScrRecordSize(kind);
    if (!size || length % size) return false;
    for (size_t o = 0; o + size <= length; o += size) {
        uint16_t id, contract;
        std::memcpy(&id, data + o, 2);
        std::memcpy(&contract, data + o + 2, 2);
        TMarketData* m = FindMarketById(id);
        if (!m || contract >= m->contractCount) continue;
        REALDATA* real = m->GetReal(contract);
        if (!real) continue;
        if (kind == 10) {
            int32_t last, reference;
            std::memcpy(&last, data + o + 4, 4);
            std::memcpy(&reference, data + o + 8, 4);
            // In this kind a zero means no value, so it does not overwrite a price already held.
            if (!last && !reference) continue;
            if (last) real->lastPrice = last;
            // The reference goes where the contract's reference lives.
            if (reference) {
                const IDS* ids = m->GetIds(contract);
                (ids && IsSettlementPriceCategory(ids) ? real->prevSettlement : real->prevClose) = reference;
            }
        } else if (kind == 6) {
            std::memcpy(&real->lastPrice, data + o + 4, 4);
        } else if (kind == 59) {
            std::memcpy(&real->openInterest, data + o + 4, 4);
        } else if (kind == 7) {
            // The remaining 8 bytes of the record go to the volume as they are, so the field must
            // be that wide.
            std::memcpy(&real->volume, data + o + 4, 8);
        }
    }
    return true;
}

// Clearing the tag stops the timeout count while the reply is worked on; the next Send starts it
// again. OnReply goes on whatever this returns, so after an unreadable reply the screening uses
// the values already held.
bool OptionScreener::ReadSortDataFile(int kind, unsigned n) {
    timerTag = 0;
    const std::string path = SortResultPath(n);
    std::string data;
    bool read = false;
    // At most every contract of every market several times over: anything longer is no reply.
    if (ReadWholeFile(path, data, 64u * 1024 * 1024))
        read = ApplySortRecords(kind, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // The file goes whatever its length.
    win::DeleteFileA(path.c_str());
    return read;
}

// The options come by value because the list is sorted and cut here. An underlying without a
// market record adds nothing.
void OptionScreener::SelectCandidates(const STKPTR& underlying, std::vector<STKPTR> options) {
    const TMarketData* m = FindMarket(underlying.marketIndex);
    const REALDATA* real = m ? m->GetReal(underlying.contractIndex) : nullptr;
    if (!real) return;
    const CommonCalculator* common = CalcCenter::GetInstance()->GetCommon();
    int32_t P = common->ValueOrZero(real->lastPrice);
    // The fallback is the reference the kind-10 reply wrote.
    if (!P) P = GetRefPriceOf(underlying);
    // With no price there is no telling which strikes lie above or below, so the underlying is
    // left out.
    if ((criteria.atmLevels >= 0 || criteria.valueMode == 1) && P == 0) return;
    // Keeps atmLevels distinct strikes on each side of P, plus a strike equal to P. Example with P
    // = 46000, one level and strikes 45000, 45500, 46000, 46500, 47000: the upward pass cuts
    // 47000, the downward pass cuts 45000, and the middle three remain. P and the strikes are
    // compared raw, so they must share one price scale.
    if (criteria.atmLevels >= 0 && !options.empty()) {
        std::stable_sort(options.begin(), options.end(),
                         [](const STKPTR& a, const STKPTR& b) { return CompareOptionStrike(a, b) < 0; });
        // Upwards: strikes above P.
        int count = 0;
        bool counted = false;
        int last = 0;
        for (size_t i = 0; i < options.size(); ++i) {
            const int k = ScrOptions()->GetStrikeRaw(options[i]);
            if (k <= P) continue;
            // Options with the same strike, such as a call and its put, count as one level. The
            // flag marks the first strike, when `last` does not hold one yet.
            if (!counted || k != last) ++count, last = k, counted = true;
            if (count > criteria.atmLevels) {
                options.erase(options.begin() + i, options.end());
                break;
            }
        }
        count = 0, counted = false;
        for (size_t i = options.size(); i-- > 0;) {
            const int k = ScrOptions()->GetStrikeRaw(options[i]);
            if (k >= P) continue;
            if (!counted || k != last) ++count, last = k, counted = true;
            if (count > criteria.atmLevels) {
                // The strike at i is already one level too many, and in the sorted list all before
                // it lie further away, so the cut includes i.
                options.erase(options.begin(), options.begin() + i + 1);
                break;
            }
        }
    }
    std::vector<STKPTR> selected;
    for (const STKPTR& o : options) {
        if (criteria.monthMode != 0) {
            PACKED_DATETIME e{};
            // An option whose expiry is not known is dropped as well as one that expires after the
            // limit.
            if (!ScrOptions()->GetExpiryDate(o, e) || ScrPacked(e) > ScrPacked(criteria.expiryLimit)) continue;
        }
        // Neither side is ticked in the form, so no option can qualify.
        if (criteria.callPutMode == 3) return;
        const int sign = ScrOptions()->GetCallPutSign(o);
        if (criteria.callPutMode == 1 && !(sign < 0)) continue;
        if (criteria.callPutMode == 2 && !(sign > 0)) continue;
        if (criteria.valueMode == 1) {
            int money = 0;
            if (!ScrOptions()->GetMoneyness(o, money) || money <= 0) continue;
        }
        selected.push_back(o);
    }
    if (selected.empty()) return;
    // The entry is made only for a non-empty selection, so each underlying in the map has options.
    // Appending matters because several months may rest on the same underlying.
    auto& entry = candidateMap[underlying];
    entry.insert(entry.end(), selected.begin(), selected.end());
}

void OptionScreener::BuildCandidates() {
    for (const std::string& product : products)
        for (const std::string& month : ScrOptions()->GetMonthsOfProduct(product)) {
            IDS* ids = ScrOptions()->GetUnderlyingOfMonth(product, month);
            if (!ids) continue;
            SelectCandidates(STKPTR(ids), ScrOptions()->GetOptionsOfMonth(product, month));
        }
    candidateCount = 0;
    // Counts the same entries that RequestCandidateData flattens: two underlyings with 30 and 20
    // options make 31 + 21 = 52. OnReply uses it to tell whether more batches are due.
    for (const auto& [u, options] : candidateMap) candidateCount += 1 + static_cast<int32_t>(options.size());
}

void OptionScreener::FilterByActivity(const STKPTR& underlying, const std::vector<STKPTR>& options) {
    const TMarketData* m = FindMarket(underlying.marketIndex);
    const REALDATA* u = m ? m->GetReal(underlying.contractIndex) : nullptr;
    if (!u) return;
    for (const STKPTR& o : options) {
        const TMarketData* om = FindMarket(o.marketIndex);
        const REALDATA* q = om ? om->GetReal(o.contractIndex) : nullptr;
        if (!q) continue;
        // Ratios from -1 upwards switch a test on; ReadCriteria writes -2 for off. The comparison
        // is strict: at 0.05 and an underlying volume of 1000, an option with 50 fails and one
        // with 51 passes.
        if (criteria.volumeRatio >= -1 && !(q->volume > criteria.volumeRatio * u->volume)) continue;
        if (criteria.oiRatio >= -1 && !(q->openInterest > criteria.oiRatio * u->openInterest)) continue;
        if (criteria.valueMode == 2) {
            double rate = 0;
            // An option whose premium rate cannot be computed is dropped, not kept.
            if (!ScrOptions()->GetPremiumRate(o, rate) || !(rate < criteria.premiumLimit)) continue;
        }
        resultList.push_back(o);
    }
}

// Results are appended, so resultList must be empty beforehand, as Begin leaves it.
void OptionScreener::EvaluateCandidates() {
    for (const auto& [u, options] : candidateMap) FilterByActivity(u, options);
}

bool OptionScreener::SaveResultBlock() {
    if (resultList.empty()) return false;
    int id = -1;
    // An existing block is reused when the name matches without regard to case. Lengths are
    // compared first because the text comparison stops at the title's length, and a mere beginning
    // would match too.
    for (const auto& [title, blockId] : blockItems)
        if (title.size() == blockName.size() && GbkCompareNoCaseN(title.c_str(), blockName.c_str(), title.size()) == 0) {
            id = blockId;
            break;
        }
    if (id < 0) {
        BLOCKGROUP* g = FindUserBlockGroup();
        if (!g || g->blockCount >= kMaxBlocks) return false;
        BLOCK* b = AllocBlock();
        if (!b) return false;
        std::memset(b->title, 0, sizeof b->title);
        // The copy leaves at least one byte of the zeroed field, so the title stays terminated.
        std::memcpy(b->title, blockName.data(), std::min(blockName.size(), sizeof b->title - 1));
        const std::string identity = NewCustomBlockIdentity();
        std::snprintf(b->identity, sizeof b->identity, "%s", identity.c_str());
        b->type = kBlockUser;
        b->inUse = 1;
        b->enabled = 1;
        b->memberCount = 0;
        b->groupIndex = g->groupIndex;
        // The position equals the block's index in blockIds, so it is taken before the count
        // rises.
        b->position = g->blockCount;
        g->blockIds[g->blockCount++] = b->id;
        id = b->id;
        if (ScreenerServices().rebuildUserBlockMenu) ScreenerServices().rebuildUserBlockMenu();
    }
    // New and existing blocks are looked up alike from here on; a block without member storage
    // counts as a failure.
    BLOCK* b = FindBlockById(static_cast<uint16_t>(id));
    if (!b || !b->members) return false;
    // An empty block takes its first market and category from the first result; a block with
    // members keeps its own.
    if (b->memberCount == 0) {
        b->firstMarket = resultList.front().marketIndex;
        b->firstCategory = resultList.front().categoryIndex;
    }
    for (const STKPTR& r : resultList) {
        // A full block ends the copying; members added so far are kept and saved.
        if (b->memberCount >= kMaxBlockMembers) break;
        bool member = false;
        for (int i = 0; i < b->memberCount && !member; ++i)
            member = b->members[i].marketIndex == r.marketIndex && b->members[i].contractIndex == r.contractIndex;
        // Contracts already in the block are not added twice. Room must be reserved before the
        // write below, and a contract for which that fails is left out.
        if (member || !ReserveBlockMembers(*b, b->memberCount + 1)) continue;
        BLKSTKPTR m{};
        m.marketIndex = r.marketIndex;
        m.categoryIndex = r.categoryIndex;
        m.contractIndex = r.contractIndex;
        m.order = b->memberCount;
        b->members[b->memberCount++] = m;
    }
    // Saved first, then announced, so that menus and windows refresh from the finished block.
    SaveUserBlocks();
    if (ScreenerServices().rebuildUserBlockMenu) ScreenerServices().rebuildUserBlockMenu();
    if (ScreenerServices().broadcastBlockChanged) ScreenerServices().broadcastBlockChanged(id);
    return true;
}

// Tag 3 tells Outcome that nothing was stored, be it for want of results or of room. Closing the
// progress window comes last because it ends the modal loop, after which Outcome reads this state.
void OptionScreener::Finish() {
    EvaluateCandidates();
    if (!SaveResultBlock()) timerTag = 3;
    Progress(1000);
    timerOn = false;
    if (closeProgress) closeProgress();
}

// Enters `next` without a reply to read: the requests of its entry, else the following step.
void OptionScreener::Enter(int next) {
    // Steps with nothing to ask for are passed in the same call, so a run without premium, volume
    // or open interest tests goes from 2 straight to Finish. Once a request is out the loop must
    // be left, as its reply carries the run on.
    for (;;) {
        step = next, batchIndex = 0;
        switch (next) {
            case 2:
                // Candidate prices are needed for the premium rate alone.
                if (criteria.valueMode == 2 && candidateCount > 0) {
                    RequestCandidateData(10);
                    return;
                }
                Progress(500);
                next = 3;
                continue;
            case 3:
                Progress(600);
                if (criteria.volumeRatio >= -1 && candidateCount > 0) {
                    RequestCandidateData(7);
                    return;
                }
                Progress(750);
                next = 4;
                continue;
            case 4:
                if (criteria.oiRatio >= -1 && candidateCount > 0) {
                    RequestCandidateData(59);
                    return;
                }
                Finish();
                return;
            default: return;
        }
    }
}

// Each step's reply is handled alike: store the file, count the batch, then ask for the next batch
// or move to the next step. wParam is the number of the reply file, lParam the id of the request
// it answers.
void OptionScreener::OnReply(win::WPARAM file, win::LPARAM request) {
    const bool own = static_cast<int32_t>(request) == requestId;
    // The kick-off message (wParam = lParam = requestId, sent before any request) names no file.
    const bool kickOff = own && step == 0 && timerTag == 0;
    if (!own) {
        // A reply of another request is dropped, its file deleted all the same.
        win::DeleteFileA(SortResultPath(unsigned(file)).c_str());
        return;
    }
    if (kickOff) {
        Progress(0);
        step = 1, batchIndex = 0;
        // Choosing strikes around the price, or options in the money, needs the underlying's price
        // before candidates can be selected.
        if (criteria.atmLevels >= -1 || criteria.valueMode == 1) {
            RequestUnderlyingData(10);
            return;
        }
        // No underlying prices needed: leave step 1 at once.
        Progress(250);
        BuildCandidates();
        Enter(2);
        return;
    }
    const int n = candidateCount;
    // Rounded up by always adding one, so it is never 0 and can divide safely in the progress
    // sums. With batches of 100, 200 candidates give 3 although two batches do; the call after the
    // last batch then sets the step's full mark.
    const int nb = n / kScreenerBatch + 1;
    switch (step) {
        case 1: {
            ReadSortDataFile(10, unsigned(file));
            ++batchIndex;
            const unsigned nU = static_cast<unsigned>(underlyingList.size());
            Progress(static_cast<int>(unsigned(batchIndex) * 250u / (nU / kScreenerBatch + 1)));
            // If the quote client has gone, the remaining batches are given up and the selection
            // uses the prices held so far.
            if (unsigned(batchIndex) * kScreenerBatch < nU && ScreenerServices().quoteClientExists &&
                ScreenerServices().quoteClientExists()) {
                RequestUnderlyingData(10);
                return;
            }
            Progress(250);
            // Selection waits for the last batch, since it reads the prices of all underlyings
            // from the market records.
            BuildCandidates();
            Enter(2);
            return;
        }
        case 2:
            ReadSortDataFile(10, unsigned(file));
            ++batchIndex;
            Progress(batchIndex * 500 / nb);
            // batchIndex already counts the batch just read, so this asks whether entries remain
            // beyond it: with batches of 100 and 250 candidates, the third reply ends the step.
            if (batchIndex * kScreenerBatch < n) {
                RequestCandidateData(10);
                return;
            }
            Progress(500);
            Enter(3);
            return;
        case 3:
            ReadSortDataFile(7, unsigned(file));
            ++batchIndex;
            Progress(batchIndex * 750 / nb);
            if (batchIndex * kScreenerBatch < n) {
                RequestCandidateData(7);
                return;
            }
            Progress(750);
            step = 4, batchIndex = 0;
            if (criteria.oiRatio >= -1 && n > 0) {
                RequestCandidateData(59);
                return;
            }
            Finish();
            return;
        case 4:
            ReadSortDataFile(59, unsigned(file));
            ++batchIndex;
            Progress(batchIndex * 1000 / nb);
            if (batchIndex * kScreenerBatch < n) {
                RequestCandidateData(59);
                return;
            }
            Finish();
            return;
        default: return;
    }
}

// Counts only while a request is waiting. Send zeroes the ticks, so the limit holds per request,
// not for the whole run; with Timer1 at 10 ms it lasts kScreenerTimeoutTicks times 10 ms.
// Advancing the id makes a late reply stale, so OnReply merely deletes its file.
void OptionScreener::Tick() {
    if (timerTag != 1) return;
    if (++timeoutTicks < kScreenerTimeoutTicks) return;
    ++requestId;
    timerTag = 2;
    timerOn = false;
    if (closeProgress) closeProgress();
}

// Empty text means there is nothing to tell, as after a cancel or when Send has already shown its
// own message. The timeout is tested first, and an empty result before tag 3, because Finish sets
// that tag for an empty result too. Only a stored result asks the screener to close.
std::string OptionScreener::Outcome(bool& closeScreener) {
    closeScreener = false;
    std::string text;
    char buf[256];
    if (timerTag == 2) {
        text = kScreenerTimeoutText;
    } else if (completed) {
        if (resultList.empty()) {
            text = kScreenerNoneText;
        } else if (timerTag == 3) {
            std::snprintf(buf, sizeof buf, "筛选到%d个期权品种\r\n添加到%s板块失败！", int(resultList.size()),
                          blockName.c_str());
            text = buf;
        } else {
            std::snprintf(buf, sizeof buf, "筛选到%d个期权品种\r\n并成功存储到%s板块", int(resultList.size()),
                          blockName.c_str());
            text = buf;
            closeScreener = true;
        }
    }
    timerTag = 0;
    return text;
}

// ---- the progress window ---------------------------------------------------------------------

TZQProgressForm::TZQProgressForm(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetCaption("当前进度");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{});
    SetFormStyle(vcl::fsStayOnTop);
    Position = vcl::poOwnerFormCenter;
    SetClientWidth(412);
    SetClientHeight(75);
    ProgressBar1 = new vcl::TProgressBar(this);
    ProgressBar1->SetParent(this);
    ProgressBar1->SetBounds(12, 12, 388, 18);
    ProgressBar1->SetMin(0);
    // The same scale as OptionScreener::Progress, where 1000 is the end of a run.
    ProgressBar1->SetMax(1000);
    XPButton1 = new zqctl::TXPButton(this);
    XPButton1->SetParent(this);
    XPButton1->SetBounds(168, 42, 75, 25);
    XPButton1->SetCaption("取消");
    // Lets Esc press the button. It ends the modal loop with the same result as closeProgress, so
    // the caller goes by Outcome and not by the modal result.
    XPButton1->Cancel = true;
    XPButton1->ModalResult = vcl::mrCancel;
}

// Repaints at once, because the screening runs inside message handlers and a queued paint would
// wait for them to return.
void TZQProgressForm::SetProgress(int position) {
    ProgressBar1->SetPosition(position);
    if (position == ProgressBar1->Max()) completed = 1;
    ProgressBar1->Repaint();
}

void TZQProgressForm::Reset() {
    ProgressBar1->SetPosition(0);
    completed = 0;
    ProgressBar1->Repaint();
}

// ---- the screener window ---------------------------------------------------------------------

namespace {

// The parent is also the owner, so the control is freed together with it.
template <class T>
T* ScrMake(vcl::TWinControl* parent, int x, int y, int w, int h, const char* caption = nullptr) {
    T* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    if (caption) c->SetCaption(caption);
    return c;
}

}  // namespace

TOptionFilterForm::TOptionFilterForm(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetCaption("期权筛选");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetFormStyle(vcl::fsStayOnTop);
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetClientWidth(458);
    SetClientHeight(446);
    GroupBox1 = ScrMake<vcl::TGroupBox>(this, 8, 4, 442, 196, "关注的品种");
    XPCheckBox1 = ScrMake<zqctl::TXPCheckBox>(GroupBox1, 12, 20, 60, 17, "股指");
    XPCheckBox2 = ScrMake<zqctl::TXPCheckBox>(GroupBox1, 80, 20, 60, 17, "期货");
    XPCheckBox8 = ScrMake<zqctl::TXPCheckBox>(GroupBox1, 148, 20, 60, 17, "股票");
    XPRadioButton1 = ScrMake<zqctl::TXPRadioButton>(GroupBox1, 12, 44, 80, 17, "所有月份");
    XPRadioButton2 = ScrMake<zqctl::TXPRadioButton>(GroupBox1, 100, 44, 70, 17, "近一月");
    XPRadioButton3 = ScrMake<zqctl::TXPRadioButton>(GroupBox1, 176, 44, 70, 17, "近三月");
    XPCheckBox3 = ScrMake<zqctl::TXPCheckBox>(GroupBox1, 260, 44, 60, 17, "看涨");
    XPCheckBox4 = ScrMake<zqctl::TXPCheckBox>(GroupBox1, 328, 44, 60, 17, "看跌");
    Label1 = ScrMake<vcl::TLabel>(GroupBox1, 12, 70, 40, 14, "标的");
    XPCheckListBox1 = ScrMake<zqctl::TXPCheckListBox>(GroupBox1, 12, 86, 418, 100);
    XPCheckListBox1->SetColumns(4);
    // Ticked before the click handlers are attached, so this does not load the products; the
    // constructor does that once at its end.
    for (auto* b : {XPCheckBox1, XPCheckBox2, XPCheckBox8, XPCheckBox3, XPCheckBox4}) b->SetChecked(true);
    XPRadioButton1->SetChecked(true);
    GroupBox2 = ScrMake<vcl::TGroupBox>(this, 8, 204, 442, 96, "活跃度");
    XPCheckBox5 = ScrMake<zqctl::TXPCheckBox>(GroupBox2, 12, 20, 170, 17, "成交量大于标的成交量的");
    XPCheckBox6 = ScrMake<zqctl::TXPCheckBox>(GroupBox2, 12, 44, 170, 17, "持仓量大于标的持仓量的");
    XPCheckBox7 = ScrMake<zqctl::TXPCheckBox>(GroupBox2, 12, 68, 170, 17, "只选择平值期权上下");
    GroupBox3 = ScrMake<vcl::TGroupBox>(this, 8, 304, 442, 96, "价值");
    XPRadioButton4 = ScrMake<zqctl::TXPRadioButton>(GroupBox3, 12, 20, 80, 17, "所有");
    XPRadioButton5 = ScrMake<zqctl::TXPRadioButton>(GroupBox3, 12, 44, 140, 17, "只选择实值期权");
    XPRadioButton6 = ScrMake<zqctl::TXPRadioButton>(GroupBox3, 12, 68, 100, 17, "溢价率小于");
    XPRadioButton4->SetChecked(true);
    struct EditSpec {
        vcl::TWinControl* parent;
        int y;
        zqctl::TXPEdit** edit;
        zqctl::TXPUpDown** upDown;
        short min, max;
        const char* unit;
    };
    // Each entry points to the members that receive the new controls. Edits and arrows start
    // disabled and follow their check box or radio button through the click handlers.
    const EditSpec edits[] = {{GroupBox2, 18, &XPEdit1, &XPUpDown1, 0, 30000, "%"},
                              {GroupBox2, 42, &XPEdit2, &XPUpDown2, 0, 30000, "%"},
                              {GroupBox2, 66, &XPEdit3, &XPUpDown3, 0, 1000, "档"},
                              {GroupBox3, 66, &XPEdit4, &XPUpDown4, -100, 30000, "% 的期权"}};
    for (const EditSpec& e : edits) {
        *e.edit = ScrMake<zqctl::TXPEdit>(e.parent, 190, e.y, 60, 21);
        (*e.edit)->SetText("0");
        (*e.edit)->SetEnabled(false);
        *e.upDown = ScrMake<zqctl::TXPUpDown>(e.parent, 250, e.y, 16, 21);
        (*e.upDown)->SetMin(e.min);
        (*e.upDown)->SetMax(e.max);
        (*e.upDown)->SetAssociate(*e.edit);
        (*e.upDown)->SetEnabled(false);
        ScrMake<vcl::TLabel>(e.parent, 272, e.y + 3, 80, 14, e.unit);
    }
    Label2 = ScrMake<vcl::TLabel>(this, 12, 414, 90, 14, "筛选结果存储到");
    XPComboBox1 = ScrMake<zqctl::TXPComboBox>(this, 104, 410, 120, 20);
    Label3 = ScrMake<vcl::TLabel>(this, 228, 414, 30, 14, "板块");
    XPButton1 = ScrMake<zqctl::TXPButton>(this, 290, 408, 75, 25, "执行筛选");
    XPButton2 = ScrMake<zqctl::TXPButton>(this, 372, 408, 75, 25, "放弃");
    Timer1 = new vcl::TTimer(this);
    Timer1->SetInterval(10);
    Timer1->SetEnabled(false);
    Timer1->OnTimer = [this](vcl::TObject* s) { Timer1Timer(s); };

    for (auto* b : {XPCheckBox1, XPCheckBox2, XPCheckBox8}) b->OnClick = [this](vcl::TObject* s) { XPCheckBox1Click(s); };
    XPCheckBox5->OnClick = [this](vcl::TObject* s) { XPCheckBox5Click(s); };
    XPCheckBox6->OnClick = [this](vcl::TObject* s) { XPCheckBox6Click(s); };
    XPCheckBox7->OnClick = [this](vcl::TObject* s) { XPCheckBox7Click(s); };
    for (auto* r : {XPRadioButton4, XPRadioButton5, XPRadioButton6})
        r->OnClick = [this](vcl::TObject* s) { XPRadioButton6Click(s); };
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    XPButton2->OnClick = [this](vcl::TObject* s) { XPButton2Click(s); };
    OnShow = [this](vcl::TObject* s) { FormShow(s); };

    // The callbacks look at Progress when they are called, because that window is made only at the
    // first run.
    screener_.setProgress = [this](int p) {
        if (Progress) Progress->SetProgress(p);
    };
    // Setting the modal result is what lets ShowModal return in XPButton1Click.
    screener_.closeProgress = [this] {
        if (Progress) Progress->ModalResult = vcl::mrCancel;
    };
    screener_.message = [this](const char* text, const char* title) {
        win::MessageBoxA(Handle(), text, title, win::MB_OK | win::MB_TOPMOST);
    };
    created = 1;
    LoadProducts();
}

namespace {
// The one screener window; its destructor clears this, so the next opening makes a new one instead
// of using a dead pointer.
TOptionFilterForm* g_screener = nullptr;
}

TOptionFilterForm::~TOptionFilterForm() {
    if (g_screener == this) g_screener = nullptr;
}

void TOptionFilterForm::FormShow(vcl::TObject*) {
    XPComboBox1->Items()->Clear();
    for (int i = 0; i < g_BlockCount && i < kMaxBlocks; ++i) {
        const BLOCK& b = g_Blocks[i];
        if (!b.inUse || b.type != kBlockUser) continue;
        // The length is bounded by the field in case a title has no terminator. The block id
        // travels with the text and reaches the screener through ReadCriteria.
        XPComboBox1->Items()->AddObject(std::string(b.title, strnlen(b.title, sizeof b.title)), b.id);
    }
    if (XPComboBox1->Items()->Count() > 0) XPComboBox1->SetItemIndex(0);
}

void TOptionFilterForm::LoadProducts() {
    productList.clear();
    const std::pair<zqctl::TXPCheckBox*, int> kinds[] = {{XPCheckBox1, 112}, {XPCheckBox2, 110}, {XPCheckBox8, 111}};
    OptionsCalculator* calc = ScrOptions();
    for (const auto& [box, type] : kinds)
        if (box->Checked() && calc)
            for (const std::string& p : calc->GetProductsOfCategory(type)) productList.push_back(p);
    FillProductList();
}

// The list is refilled with every product ticked, so changing a category box discards the user's
// earlier choice of products.
void TOptionFilterForm::FillProductList() {
    XPCheckListBox1->Items()->Clear();
    for (size_t i = 0; i < productList.size(); ++i) {
        XPCheckListBox1->Items()->Add(productList[i]);
        XPCheckListBox1->SetChecked(static_cast<int>(i), true);
    }
    FitProductRows();
}

// Four products fit in a row: 10 need (10 + 3) / 4 = 3 rows, and an empty list still gets one. 23
// would need six, are held at five, and get extra height for the scroll bar.
void TOptionFilterForm::FitProductRows() {
    constexpr int kColumns = 4, kMostRows = 5;
    const int n = XPCheckListBox1->Items()->Count();
    const int rows = std::clamp((n + kColumns - 1) / kColumns, 1, kMostRows);
    int height = rows * XPCheckListBox1->ItemHeight() + 2 * win::GetSystemMetrics(win::SM_CYBORDER);
    if (n > rows * kColumns) height += win::GetSystemMetrics(win::SM_CYHSCROLL);
    XPCheckListBox1->SetHeight(height);
}

void TOptionFilterForm::XPCheckBox1Click(vcl::TObject*) { LoadProducts(); }
void TOptionFilterForm::XPCheckBox5Click(vcl::TObject*) {
    XPEdit1->SetEnabled(XPCheckBox5->Checked());
    XPUpDown1->SetEnabled(XPCheckBox5->Checked());
}
void TOptionFilterForm::XPCheckBox6Click(vcl::TObject*) {
    XPEdit2->SetEnabled(XPCheckBox6->Checked());
    XPUpDown2->SetEnabled(XPCheckBox6->Checked());
}
void TOptionFilterForm::XPCheckBox7Click(vcl::TObject*) {
    XPEdit3->SetEnabled(XPCheckBox7->Checked());
    XPUpDown3->SetEnabled(XPCheckBox7->Checked());
}
void TOptionFilterForm::XPRadioButton6Click(vcl::TObject*) {
    XPEdit4->SetEnabled(XPRadioButton6->Checked());
    XPUpDown4->SetEnabled(XPRadioButton6->Checked());
}
void TOptionFilterForm::XPButton2Click(vcl::TObject*) { Close(); }

// Copies everything the run needs out of the controls, block names and ids included, so the
// screener itself never reads the form. A switched-off test gets -2, below the limits at which the
// screener applies it.
void TOptionFilterForm::ReadCriteria() {
    ScreenerCriteria c;
    c.volumeRatio = c.oiRatio = 0, c.atmLevels = 0;
    if (XPRadioButton2->Checked() || XPRadioButton3->Checked()) {
        c.monthMode = XPRadioButton2->Checked() ? 1 : 2;
        c.expiryLimit = ScrNow();
        // The limit starts from the local clock and moves one month for mode 1, three for mode 2.
        for (int i = 0; i < (c.monthMode == 1 ? 1 : 3); ++i) AddOneMonth(c.expiryLimit);
    }
    const bool calls = XPCheckBox3->Checked(), puts = XPCheckBox4->Checked();
    c.callPutMode = calls && puts ? 0 : calls ? 1 : puts ? 2 : 3;
    // Typed as a percentage and used as a factor: 150 becomes 1.5.
    c.volumeRatio = XPCheckBox5->Checked() ? float(std::atof(std::string(XPEdit1->Text()).c_str()) * 0.01) : -2.0f;
    c.oiRatio = XPCheckBox6->Checked() ? float(std::atof(std::string(XPEdit2->Text()).c_str()) * 0.01) : -2.0f;
    c.atmLevels = XPCheckBox7->Checked() ? std::atoi(std::string(XPEdit3->Text()).c_str()) : -2;
    c.valueMode = XPRadioButton5->Checked() ? 1 : XPRadioButton6->Checked() ? 2 : 0;
    // Not scaled, unlike the two ratios: the number is compared as typed with what GetPremiumRate
    // returns.
    if (c.valueMode == 2) c.premiumLimit = float(std::atof(std::string(XPEdit4->Text()).c_str()));
    screener_.criteria = c;
    screener_.products.clear();
    for (int i = 0; i < XPCheckListBox1->Items()->Count(); ++i)
        if (XPCheckListBox1->Checked(i)) screener_.products.push_back(XPCheckListBox1->Items()->Strings(i));
    screener_.blockName = XPComboBox1->Text();
    screener_.blockItems.clear();
    for (int i = 0; i < XPComboBox1->Items()->Count(); ++i)
        screener_.blockItems.emplace_back(XPComboBox1->Items()->Strings(i), int(XPComboBox1->Items()->Objects(i)));
}

// Input is checked before anything is changed. The kick-off is posted, not sent, so it is handled
// inside ShowModal's loop, when the progress window exists to be updated or closed. Begin has to
// come before it, as it sets the state by which OnReply recognises the message.
void TOptionFilterForm::XPButton1Click(vcl::TObject*) {
    auto box = [this](const char* text) { win::MessageBoxA(Handle(), text, "提示", win::MB_OK | win::MB_TOPMOST); };
    auto number = [](zqctl::TXPEdit* e) { return std::atof(std::string(e->Text()).c_str()); };
    if (XPCheckBox5->Checked() && number(XPEdit1) < 0) return box("成交量比较值输入错误！");
    if (XPCheckBox6->Checked() && number(XPEdit2) < 0) return box("持仓量比较值输入错误！");
    // Text that is no number reads as 0, which is refused here, while the two percentages accept
    // 0.
    if (XPCheckBox7->Checked() && std::atoi(std::string(XPEdit3->Text()).c_str()) <= 0)
        return box("平直期权上下档位数输入错误！");
    const std::string name = XPComboBox1->Text();
    // A BLOCK title holds 15 bytes and its terminator.
    if (name.empty() || name.size() > sizeof(BLOCK::title) - 1) return box(kScreenerNameText);
    ReadCriteria();
    screener_.window = Handle();
    const int kick = screener_.Begin();
    Timer1->SetEnabled(true);
    if (!Progress) Progress = new TZQProgressForm(this);
    Progress->Reset();
    win::PostMessageA(Handle(), kScreenerReplyMessage, win::WPARAM(kick), win::LPARAM(kick));
    ModalDialogShowing = 1;
    Progress->ShowModal();
    ModalDialogShowing = 0;
    // Replies still on their way after a cancel no longer match, so they cannot touch the next
    // run.
    ++screener_.requestId;
    bool closeScreener = false;
    const std::string text = screener_.Outcome(closeScreener);
    if (!text.empty()) box(text.c_str());
    if (closeScreener) Close();
    if (!screener_.timerOn) Timer1->SetEnabled(false);
}

// Only a timeout switches the timer off here; after a finished run XPButton1Click does it.
void TOptionFilterForm::Timer1Timer(vcl::TObject*) {
    screener_.Tick();
    if (!screener_.timerOn && screener_.timerTag == 2) Timer1->SetEnabled(false);
}

// The kick-off and the server's replies arrive as the same message, which is used up here and not
// passed on.
void TOptionFilterForm::WndProc(vcl::TMessage& Message) {
    if (Message.Msg == kScreenerReplyMessage) {
        screener_.OnReply(Message.WParam, Message.LParam);
        return;
    }
    vcl::TForm::WndProc(Message);
}

// The window is made at the first request and shown again afterwards with its settings kept. It is
// not modal; only the progress window is.
void RegisterOptionScreener() {
    ShellDialogs().optionScreener = [](win::HWND) {
        if (!g_screener || !g_screener->created)
            g_screener = new TOptionFilterForm(vcl::Application ? vcl::Application->MainForm() : nullptr);
        g_screener->Show();
        g_screener->BringToFront();
    };
}
