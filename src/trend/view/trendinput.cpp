// The trend view's keys and menus: stepping through contracts, the tick chart's zoom and the
// number of trend days, the cursor keys, paging of the trade list, leaving a page, the mode
// commands of the chart menu; and the mouse's basic part (the menu, the title-line buttons).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/marketclock.h"
#include "trend/trendhooks.h"
#include "trend/view/trendform.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/quotefields.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

namespace {

// Turns keys, mouse events and menu clicks into changes of the mode flags, the cursor, the day
// list and the tick window, mostly followed by a new layout. The mode bits from Flags() decide
// what an input means: the minute trend works on m_trend, the tick chart on m_tick, and an open
// page shuts out much of both. A split drag is armed on press and settled on release, so the mouse
// handlers share its flags. Contract stepping likewise spans key down and key up through
// g_TrendContractStepping. A negative m_first stands for the window that ends at the latest tick.
constexpr win::UINT kTrendInputViewBack = win::WM_USER + 1522;

// The days a calendar walk may cover before it gives up (ten years).
constexpr int kTrendDayWalkLimit = 3660;


}  // namespace

// A trading day of the market whose session does not start in a weekend break, walking from
// `date` one calendar day at a time (back or forward) including `date` itself; false when the
// walk hit its bound.
bool TrendWalkToTradingDay(const STKPTR& stk, CDateTime& date, bool forward, bool includeStart) {
    // Without the market's calendar no day can be judged, so an unknown market fails at once and
    // leaves the date as it was.
    const TMarketData* m = FindMarket(stk.marketIndex);
    if (!m) return false;
    for (int i = 0; i <= kTrendDayWalkLimit; ++i) {
        // The first round tests the given date itself if includeStart is set; otherwise it already
        // moves one day. The date is changed in place, so after a failed walk it holds the last
        // day tried.
        if (i > 0 || !includeStart) {
            if (forward) date.NextDay();
            else date.PrevDay();
        }
        if (m->IsTradingDay(date) && !m->IsWeekendBreak(SessionStartDateOf(stk.marketIndex, date))) return true;
    }
    return false;
}

// The tag is the index of the first trade shown, with -1 for the newest page. Any key other than
// the four paging keys returns it unchanged.
int TRendForm::StepDetailPage(int tag, int columns, int rows, int trades, win::WORD key) {
    // Geometry from a panel without a size may be zero; at least one column and row keep the
    // division and the step below valid.
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    trades = std::max(0, trades);
    const int screen = columns * rows;
    switch (key) {
    // If everything fits on one screen, the first page is also the newest one, so -1 is kept and
    // the list goes on following new trades.
    case win::VK_HOME: return screen >= trades ? -1 : 0;
    case win::VK_END: return -1;
    case win::VK_PRIOR:
    case win::VK_NEXT: break;
    default: return tag;
    }
    // Paging from the newest page needs its real start. With 3 columns, 20 rows and 130 trades
    // there are 7 columns' worth of trades, so the page starts at (7 - 3) * 20 = 80.
    if (tag == -1) {
        const int pages = (rows + trades - 1) / rows;
        tag = pages > columns ? (pages - columns) * rows : 0;
    }
    // The number of trades or the panel's size may differ from when the tag was stored, so an old
    // index is first brought into range.
    tag = std::clamp(tag, 0, trades);
    if (key == win::VK_PRIOR) return std::max(0, tag - screen);
    tag += screen;
    // A step that reaches the end becomes -1 instead of a fixed index. With 60 trades a screen and
    // 130 in all, 20 goes to 80, and 80 + 60 passes 130, so the newest page is taken.
    return tag + screen >= trades ? -1 : tag;
}

// ---- keys ---------------------------------------------------------------------------------------------

void TRendForm::FormKeyDown(vcl::TObject*, win::WORD& Key, vcl::TShiftState Shift) {
    // The flags are read once here, so the whole key press is judged by the mode it began in.
    // Setting Key to 0 marks it as used; a break that leaves Key alone passes it on to further
    // handling.
    const int32_t flags = Flags();
    const bool page = (flags & trendmode::kPages) != 0;
    const bool tick = (flags & trendmode::kTick) != 0;
    const bool detail = (flags & trendmode::kDetailPage) != 0;
    const bool ctrl = Shift.Contains(vcl::ssCtrl), shift = Shift.Contains(vcl::ssShift);
    // The side panel's detail list, opened up by a double click, keeps its keys from the chart.
    const bool listOpen = GridCursorMode;
    const bool listShown = GridCursorMode && Panel1 && Panel1->Visible();
    switch (Key) {
    case win::VK_RETURN:
        if (page) break;
        if (!(viewAttr.property & ViewProperty::kNoEnterCycle)) {
            KeckfmClick(nullptr);
        } else if (!m_crossOn) {
            // FormMouseMove drops one move while this is set, so a move following the key press
            // does not disturb the cross just placed.
            m_skipMouseMove = true;
            TurnCrossOn();
            // A key press carries no coordinates, so the cross is placed where the pointer is now,
            // converted from screen to client pixels.
            win::POINT p{0, 0};
            win::GetCursorPos(&p);
            if (HandleAllocated()) win::ScreenToClient(Handle(), &p);
            m_mouseX = p.x;
            m_mouseY = p.y;
            FollowCursor(p.x, p.y);
        } else {
            EraseCrossHair();
            WatchPage->SetVisible(false);
            m_crossOn = false;
        }
        Key = 0;
        break;
    case win::VK_ESCAPE:
        // Escape undoes one thing at a time, innermost first: a dragged order line, then an open
        // page, then the cross, and last the view itself.
        if (DragOrderNo >= 0) {
            EndOrderLineDrag();
            Relayout(true);
        } else if (page) {
            LeavePage();
        } else if (m_crossOn) {
            EraseCrossHair();
            WatchPage->SetVisible(false);
            m_crossOn = false;
        } else if (this->page && this->page->HandleAllocated()) {
            // Posting lets this handler finish before the view is changed. The pointer is sent as
            // TMultiViewChild*, so the receiver has to read it back as exactly that type; another
            // base may lie at a different address.
            win::PostMessageA(this->page->Handle(), kTrendInputViewBack, 0,
                              reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
        }
        Key = 0;
        break;
    case win::VK_PRIOR:
    case win::VK_NEXT: {
        const bool down = Key == win::VK_NEXT;
        // With the side list open the key is left unused, so that the list can page itself.
        if (listOpen && !detail) break;
        if (detail) {
            int columns = 1, rows = 1, trades = 0;
            DetailPageGeometry(columns, rows, trades);
            // The panel's Tag is the stored page position; the geometry is asked for on each press
            // because the columns, rows and trades can change between presses.
            OwnerDrawPanel1->Tag = StepDetailPage(static_cast<int>(OwnerDrawPanel1->Tag), columns, rows, trades, Key);
            OwnerDrawPanel1->Invalidate();
        } else if (!page) {
            StepContract(down ? 1 : -1);
        }
        Key = 0;
        break;
    }
    case win::VK_HOME:
    case win::VK_END:
        if (detail) {
            int columns = 1, rows = 1, trades = 0;
            DetailPageGeometry(columns, rows, trades);
            OwnerDrawPanel1->Tag = StepDetailPage(static_cast<int>(OwnerDrawPanel1->Tag), columns, rows, trades, Key);
            OwnerDrawPanel1->Invalidate();
            Key = 0;
        } else if (!page && !listOpen) {
            if (Key == win::VK_HOME) CursorToFirst();
            else CursorToLast();
            Key = 0;
        }
        break;
    case win::VK_LEFT:
    case win::VK_RIGHT:
        if (page) break;
        // The minute trend moves by points with or without Ctrl or Shift. In the tick chart Ctrl
        // moves a page, Shift half a page and the plain arrow one tick.
        if (!tick) {
            StepTrendCursor(Key == win::VK_RIGHT);
        } else if (ctrl) {
            if (Key == win::VK_LEFT) TickPageBack();
            else TickPageForward();
        } else if (shift) {
            if (Key == win::VK_LEFT) TickHalfPageBack();
            else TickHalfPageForward();
        } else {
            StepTickCursor(Key == win::VK_RIGHT);
        }
        Key = 0;
        break;
    case win::VK_UP:
        // This asks for a visible side panel as well as list mode, so an open list whose panel is
        // hidden does not block the zoom or the day commands.
        if (page || listShown) break;
        if (tick) {
            float& z = m_tick->m_zoom;
            if (z >= 5) break;
            // Below 1 the zoom doubles but stops at 1, and from there it grows by whole steps:
            // 0.25, 0.5, 1, 2 and so on up to 5.
            z = z >= 1 ? z + 1 : std::min(1.0f, z * 2);
            // The number of ticks that fit changes with the zoom, so the old start is dropped and
            // the window goes back to the latest ticks.
            m_tick->m_first = -1;
            Relayout(true);
        } else if (m_trend->m_days.size() == 1 && m_trend->m_days[0]->m_isHistory) {
            StepTradingDay(false);
        } else if (m_trend->m_days.size() >= 2) {
            m_trend->RemoveOldestDay();
            Relayout(false);
        }
        Key = 0;
        break;
    case win::VK_DOWN:
        if (page || listShown) break;
        if (tick) {
            float& z = m_tick->m_zoom;
            // The reverse of zooming in: 3, 2, 1, then halves such as 0.5 and 0.25. Halving stops
            // once the window starts at the first tick and holds them all, as there is nothing
            // more to show.
            if (z > 1) z -= 1;
            else if (m_tick->m_first == 0 && m_tick->GetVisibleCount() >= m_tick->GetTickCount()) break;
            else z *= 0.5f;
            Relayout(true);
        } else if (m_trend->m_days.size() == 1 && m_trend->m_days[0]->m_isHistory) {
            StepTradingDay(true);
        } else if (!m_trend->m_days.empty() && m_trend->m_days.size() < 10) {
            AddRecalledDay();
        }
        Key = 0;
        break;
    default:
        break;
    }
}

// A held paging key repeats its key down but is released once, so the main window gets one
// subscription request after a run of steps rather than one for each contract passed.
void TRendForm::FormKeyUp(vcl::TObject*, win::WORD& Key, vcl::TShiftState) {
    if (Key != win::VK_PRIOR && Key != win::VK_NEXT) return;
    if (!g_TrendContractStepping) return;
    // The flag is cleared before the message is posted, so whoever handles the message finds the
    // stepping finished.
    g_TrendContractStepping = false;
    if (win::HWND main = trendhooks::MainWindow()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

void TRendForm::StepContract(int direction) {
    // A start index belongs to the old contract's ticks and would mean nothing for the next one.
    m_tick->m_first = -1;
    g_TrendContractStepping = true;
    STKPTR next;
    if (paging) {
        if (paging->count <= 0) return;
        // The index wraps at both ends. Adding count - 1 steps back without a negative remainder:
        // with 5 items, 0 goes to (0 + 4) % 5 = 4, and forward from 4 gives 0.
        pagingIndex = direction < 0 ? (pagingIndex + paging->count - 1) % paging->count : (pagingIndex + 1) % paging->count;
        next = paging->items[pagingIndex];
        BrowseStep = true;
    } else {
        const STKPTR now = viewAttr.contract.ToStk();
        const uint16_t block = static_cast<uint16_t>(viewAttr.currentBlock);
        next = direction < 0 ? PrevContractInBlock(block, now) : NextContractInBlock(block, now);
        // If the block offers no other contract, the market's own order is used; for an unknown
        // market the contract stays the same.
        if (next == now)
            if (const TMarketData* m = FindMarket(now.marketIndex))
                next = direction < 0 ? m->PrevContract(now) : m->NextContract(now);
    }
    UpdateQuote(1, next, viewAttr.currentBlock, 0);
    // The focus is taken back so that the next paging key, and the key release that ends the
    // stepping, arrive at this form.
    if (HandleAllocated() && CanFocus()) SetFocus();
}

void TRendForm::StepTradingDay(bool forward) {
    if (m_trend->m_days.empty()) return;
    _TickData* day = m_trend->m_days[0];
    const STKPTR stk = viewAttr.contract.ToStk();
    // The walk works on a copy, so when no trading day is found the day shown keeps its date and
    // data.
    CDateTime date = day->m_date;
    if (!TrendWalkToTradingDay(stk, date, forward, false)) return;
    const TMarketData* m = FindMarket(stk.marketIndex);
    // Stepping forward onto the market's current trading day turns the historical day back into
    // the live one, which is filled from today's data instead of the history.
    if (forward && m && date.IsSameDay(m->TradingDayOf(m->tradingDate))) {
        day->m_date = date;
        day->m_isHistory = 0;
        LoadTodayIntoDays();
    } else {
        day->m_date = date;
        // The count of the old day is dropped before the load, so its minutes are not taken for
        // those of the new date.
        day->SetMinuteCount(-1);
        LoadHistoryMain(day, m_code);
        int slot = 0;
        // The slot number follows the order of the overlay list; overlays beyond kTrendMaxOverlays
        // have no slot and are left out.
        for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot) {
            day->SetOverlayMinuteCount(slot, -1);
            LoadHistoryOverlay(day, o->code, o->contract, slot);
        }
    }
    Relayout(false);
}

void TRendForm::AddRecalledDay() {
    std::vector<_TickData*>& days = m_trend->m_days;
    if (days.empty() || days.size() >= 10) return;
    // Nothing below may touch days[0] as the new day unless the insertion succeeded.
    if (!m_trend->AddHistoryDay(nullptr, 0, &viewAttr)) return;
    // The new day stands at the front, as the list runs from oldest to newest; the former oldest
    // day is now at index 1 and serves as the pattern.
    _TickData* fresh = days[0];
    const _TickData* after = days[1];
    fresh->m_date = after->m_date;
    fresh->m_hasOverlays = after->m_hasOverlays;
    fresh->m_overlayCount = after->m_overlayCount;
    std::copy(std::begin(after->m_overlayContracts), std::end(after->m_overlayContracts),
              std::begin(fresh->m_overlayContracts));
    fresh->m_contract = viewAttr.contract.ToStk();
    fresh->m_view = this;
    // The copied date is the start of the walk and is itself excluded. From a Monday, in a market
    // closed at weekends, the walk passes Sunday and Saturday and stops at Friday.
    TrendWalkToTradingDay(fresh->m_contract, fresh->m_date, false, false);
    // The time copied from the neighbouring day is cleared, so the new entry stands for a whole
    // day.
    fresh->m_date.second = fresh->m_date.minute = fresh->m_date.hour = 0;
    fresh->SetMinuteCount(-1);
    LoadHistoryMain(fresh, m_code);
    int slot = 0;
    for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot) {
        fresh->SetOverlayMinuteCount(slot, -1);
        LoadHistoryOverlay(fresh, o->code, o->contract, slot);
    }
    Relayout(false);
}

void TRendForm::LeavePage() {
    // Leaving from the tick chart clears the low three bits; otherwise the low four are cleared
    // and the overlays go too.
    if (Flags() & trendmode::kTick) {
        Flags() &= ~0x7;
        m_tick->m_first = -1;
    } else {
        ReleaseOverlays();
        Flags() &= ~0xF;
    }
    Panel2->SetVisible(false);
    Panel3->SetVisible(false);
    Relayout(true);
    // The command box is shown without being activated, and the focus then goes to the form, so
    // the keys keep working on the chart.
    if (CmdBox && CmdBox->GetHandle()) win::ShowWindow(CmdBox->GetHandle(), win::SW_SHOWNOACTIVATE);
    if (HandleAllocated() && CanFocus()) SetFocus();
}

// ---- mouse (the menu and the title-line buttons) ----------------------------------------------------------

void TRendForm::FormMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    // The pane becomes the active one before the button is looked at, so a menu or a drag belongs
    // to the pane that was clicked.
    MakeActive();
    if (Button == vcl::mbRight) {
        win::POINT p{X, Y};
        if (HandleAllocated()) win::ClientToScreen(Handle(), &p);
        PopupContextMenu(p.x, p.y);
        // The menu took the button's release: no split drag or pan starts.
        return;
    }
    if (Button == vcl::mbLeft) {
        const win::RECT& o = m_overlayButtonRect;
        // An empty rectangle means that the button is not drawn, and without this test its
        // inclusive edges could still match a click on one pixel.
        if (o.right > o.left && X >= o.left && X <= o.right && Y >= o.top && Y <= o.bottom) {
            // Both pointers are copied first because the popup may end with this form destroyed;
            // after that, reading the member page would already be an error.
            TMultiViewChild* self = this;
            TMultiViewMain* owner = page;
            OverlayPopup();
            // A choice may have closed the pane.
            if (owner && !owner->HasPane(self)) return;
        } else {
            const win::RECT& q = m_optionButtonRect;
            if (q.right > q.left && X >= q.left && X <= q.right && Y >= q.top && Y <= q.bottom) {
                if (page && page->HandleAllocated())
                    win::PostMessageA(page->Handle(), UM_SHOW_OPTION_BOARD, 0,
                                      reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
                return;
            }
        }
    }
    const int32_t flags = Flags();
    // The price/volume split of the minute trend: strictly within 5 pixels (1 with an order line
    // within 5) starts its drag.
    if (Button == vcl::mbLeft && flags == 0 && !m_trend->m_days.empty()) {
        int no = -1;
        const int tolerance = FindOrderLineAt(X, Y, &no, 5) ? 1 : 5;
        // With the volume top at 300, rows 296 to 304 start the drag. With an order line nearby
        // just row 300 does, which leaves the other rows for picking the line.
        if (std::abs(Y - m_trend->GetVolumeTop()) < tolerance) m_trend->SetSplitDragging(true);
    }
    if ((flags & trendmode::kTick) && !(flags & trendmode::kPages)) {
        if (Button == vcl::mbLeft && m_tick->m_volumeTop >= 0 && std::abs(Y - m_tick->m_volumeTop) < 5)
            m_tick->m_splitDragging = 1;
        const IntRect axis = m_tick->GetTimeAxisRect();
        // Panning starts from the time axis and is measured from this anchor; FormMouseUp clears
        // both.
        if (X > axis.left && X < axis.right && Y > axis.top && Y < axis.bottom) {
            m_tick->m_panning = 1;
            m_tick->m_panAnchorX = X;
        }
    }
}

void TRendForm::FormMouseMove(vcl::TObject* Sender, vcl::TShiftState, int X, int Y) {
    TDrawView::FormMouseMove(this, vcl::TShiftState{}, X, Y);
    // Windows drops a tracking request once the leave has been reported, so it has to be made
    // anew. If the call fails the flag stays false and the next move tries again.
    if (!m_mouseTracked && HandleAllocated()) {
        win::TRACKMOUSEEVENT tme{sizeof(win::TRACKMOUSEEVENT), win::TME_LEAVE | win::TME_HOVER, Handle(), 400};
        m_mouseTracked = win::TrackMouseEvent(&tme) != 0;
    }
    if (m_skipMouseMove) {
        m_skipMouseMove = false;
        return;
    }
    if (Flags() & trendmode::kPages) return;
    const bool tick = (Flags() & trendmode::kTick) != 0;
    // A dragged line is moved (and, for a real mouse event, the chart redrawn) before the tags
    // are drawn over the chart, so the tags show the new drag price.
    const bool dragging = !tick && DragOrderNo >= 0;
    if (dragging) TrackOrderLineDrag(Sender != nullptr, X, Y);
    FollowCursor(X, Y);
    m_mouseX = X;
    m_mouseY = Y;
    // During a drag the drag cursor is set after FollowCursor, so it has the last word. Otherwise
    // the call tests whether the pointer is over an order line.
    if (dragging) m_cursorIndex = 5;
    else if (!tick) TrackOrderLineDrag(false, X, Y);
    DrawOverlayButton(nullptr);
    DrawOptionButton(nullptr);
}

// ---- the cursor by the keys ------------------------------------------------------------------------

void TRendForm::StepTrendCursor(bool right) {
    if (m_trend->m_days.empty()) return;
    win::POINT p{m_mouseX, m_mouseY};
    const _TickData* first = m_trend->m_days.front();
    const int top = first->m_priceRect.top + 2 * m_trend->m_labelHeight, bottom = first->m_priceRect.bottom;
    // A pointer outside the price area is brought to its middle, since the cross could not be read
    // there. A top of 40 and a bottom of 240 give 141.
    if (p.y < top || p.y >= bottom) p.y = (top + bottom) / 2 + 1;
    // Called for its effect on the chart's cursor: the step then starts from the pointer and not
    // from an earlier position.
    m_trend->HitTest(p.x);
    int32_t x = p.x;
    const PlotPoint* point = nullptr;
    // Several minutes can share one pixel column, so stepping goes on until x really changes or
    // the points run out. The guard bounds the loop.
    for (int guard = 0; guard < 4 * kTrendPointCount; ++guard) {
        const int32_t before = m_trend->m_cursorX;
        point = right ? m_trend->StepCursorRight(x) : m_trend->StepCursorLeft(x);
        if (!point || x != before) break;
    }
    if (!m_crossOn) TurnCrossOn();
    const IntRect plot = m_trend->GetPlotRect();
    if (!point || x < plot.left) x = plot.left + 1;
    p.x = x;
    if (HandleAllocated()) win::ClientToScreen(Handle(), &p);
    // Moving the real pointer makes Windows send a mouse move, and the normal handler then draws
    // the cross at the new place.
    win::SetCursorPos(p.x, p.y);
}

void TRendForm::StepTickCursor(bool right) {
    // A negative start is turned into a real index: 1000 ticks with 200 visible begin at 800.
    const int first = m_tick->m_first < 0 ? std::max(0, m_tick->GetTickCount() - m_tick->GetVisibleCount()) : m_tick->m_first;
    const int last = first + m_tick->GetVisibleCount() - 1;
    // At the window's edge the window is scrolled by one tick first, because the cursor can step
    // only among the ticks laid out.
    if (!right && m_tick->m_cursorIndex <= first && first > 0) {
        m_tick->m_first = first - 1;
        Relayout(false);
    } else if (right && m_tick->m_cursorIndex >= last && m_tick->m_first >= 0) {
        // Once the window would reach the end it follows the latest ticks again. With 1000 ticks
        // and 200 visible, a start of 799 becomes -1, while 790 becomes 791.
        m_tick->m_first = last + 1 >= m_tick->GetTickCount() - 1 ? -1 : first + 1;
        Relayout(false);
    }
    int32_t x = 0, y = 0;
    TICK_REC* t = right ? m_tick->StepCursorRight(x, y) : m_tick->StepCursorLeft(x, y);
    if (!t) return;
    m_mouseY = y;
    // The cursor is drawn directly below, so the mouse move caused by SetCursorPos is dropped; it
    // would replace the tick's own price with one read from the pointer.
    m_skipMouseMove = true;
    win::POINT p{x, y};
    if (HandleAllocated()) win::ClientToScreen(Handle(), &p);
    win::SetCursorPos(p.x, p.y);
    if (!m_crossOn) TurnCrossOn();
    // The cursor sits on the tick itself: its own price in the tag.
    TrackTickCursor(x, y, t, static_cast<int>(PACKED_TICKTIME::FromValue(t->time).second), true);
}

void TRendForm::FormMouseUp(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    const int32_t flags = Flags();
    // The share is the pointer's height within the plot, held between 0.1 and 0.9 so that neither
    // part vanishes. For a plot from 100 to 500, Y = 400 gives 0.75 and Y = 120 gives 0.1 instead
    // of 0.05.
    auto shareAt = [Y](const IntRect& plot) {
        const double h = plot.bottom - plot.top;
        return std::clamp(h > 0 ? (Y - plot.top) / h : 0.7, 0.1, 0.9);
    };
    bool splitDone = false;
    if (m_trend->IsSplitDragging() && flags == 0) {
        const double share = shareAt(m_trend->GetPlotRect());
        m_trend->SetSplitShare(static_cast<float>(share));
        SetPriceVolumeRatio(share);
        m_trend->SetSplitDragging(false);
        if (Panel1 && Panel1->Visible()) Panel1->Invalidate();
        // The value is saved before the reset because Relayout still needs to know whether the
        // split was really moved.
        const bool moved = m_splitMoved != 0;
        m_splitMoved = 0;
        Relayout(moved);
        m_splitDragY = 0;
        splitDone = true;
    } else if (m_tick->m_splitDragging && (flags & trendmode::kTick) && !(flags & trendmode::kPages)) {
        m_tick->m_splitShare = static_cast<float>(shareAt(m_tick->GetPlotRect()));
        m_tick->m_splitDragging = 0;
        const bool moved = m_splitMoved != 0;
        m_splitMoved = 0;
        Relayout(moved);
        m_splitDragY = 0;
        splitDone = true;
    }
    // All drag states end with the button, even if the mode changed during the drag and neither
    // branch above applied.
    m_tick->m_splitDragging = 0;
    m_trend->SetSplitDragging(false);
    m_tick->m_panning = 0;
    m_tick->m_panAnchorX = 0;
    // A release that ended a split drag must not also pick up or drop an order line lying under
    // the pointer.
    if (splitDone) {
        m_cursorIndex = 0;
        return;
    }
    if (Button == vcl::mbLeft && flags == 0) PickOrDropOrderLine(X, Y);
}

// ---- menus --------------------------------------------------------------------------------------------

void TRendForm::PopupMenu1Popup(vcl::TObject* Sender) {
    // The base sets up the menu first, so the visibility chosen here is what remains.
    TDrawView::PopupMenu1Popup(Sender);
    const int32_t flags = Flags();
    const bool page = (flags & trendmode::kPages) != 0;
    const bool tick = (flags & trendmode::kTick) != 0;
    H1->SetVisible(flags == 0);
    // A page offers both ways back to a chart; a chart offers just the other mode.
    Minfm->SetVisible(page || tick);
    Tickfm->SetVisible(page || !tick);
    if (IsStockLike()) Tickfm->SetVisible(false);
    N13->SetVisible(!tick && !page);
    N14->SetVisible(!tick && !page);
    N15->SetVisible(!tick && !page);
}

void TRendForm::N7Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    // A call without a menu item counts as one chart, and so does any tag other than 2.
    const int count = item ? static_cast<int>(item->Tag) : 1;
    SetChartCount(count == 2 ? 2 : 1);
    PlaceChartRects();
    Relayout(false);
}

void TRendForm::N16Click(vcl::TObject* Sender) {
    if (IsStockLike()) return;
    m_trend->KeepLastDay();
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    // A menu item names its target by its tag; a call from elsewhere has no item and switches to
    // the other mode.
    const bool toTrend = item ? item->Tag == 1 : (Flags() & trendmode::kTick) != 0;
    if (toTrend) {
        BuildInfoTabs(true);
        Flags() &= ~0xF;
        if (!m_trend->m_days.empty()) {
            const STKPTR stk = viewAttr.contract.ToStk();
            // The one day kept may be historical, so it is given the current trading date and
            // marked live before it is shown as the trend.
            if (const TMarketData* m = FindMarket(stk.marketIndex)) m_trend->m_days.back()->m_date = m->TradingDayOf(m->tradingDate);
            m_trend->m_days.back()->m_isHistory = 0;
        }
    } else {
        BuildInfoTabs(false);
        // An agent of -1 means that no subscription is held, so switching back and forth does not
        // subscribe a second time.
        if (TicksAgent == -1 && HandleAllocated()) {
            TicksAgent = SubscribeDataAgent(viewAttr.contract.ToStk(), 1, 0, win::HandleValue(Handle()), kSubscriberWindow);
            LayoutDetailGrid(true);
            PriceVolumePaint();
        }
        Flags() = (Flags() & ~0xF) | trendmode::kTick;
        m_tick->m_first = -1;
    }
    ReleaseOverlays();
    if (m_crossOn) EraseCrossHair();
    m_crossOn = false;
    Panel2->SetVisible(false);
    Panel3->SetVisible(false);
    Relayout(true);
    UpdateToolStates();
    // The flags are read again because the switch above has changed them.
    const bool trend = (Flags() & trendmode::kTick) == 0;
    N13->SetVisible(trend);
    N14->SetVisible(trend);
    N15->SetVisible(trend);
}
