// The trade report (see statreport.h).
#include "trade/statistics/statreport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Computes the report's figures from the filled StatisticsTables and writes them as one HTML page.
// BuildCloseStatistics, ComputeTradingResult and ComputeEquityChart do the arithmetic;
// WriteReportPage only lays out what the tables hold, so closeStats and TradingResult must be set
// before it runs. Its sections append to one SrPage in page order, with SrHead opening elements
// that SrFooter closes. Fixed-size text fields are read with a bounded length, and statement text
// passes through ReportEscape on its way into the page.
std::string SrText(const char* field, size_t capacity) { return std::string(field, strnlen(field, capacity)); }
template <size_t N>
std::string SrText(const char (&field)[N]) {
    return SrText(field, N);
}

bool SrHas(const char* field, size_t capacity, const char* word) {
    return SrText(field, capacity).find(word) != std::string::npos;
}

// The page: one piece per line.
class SrPage {
public:
    // Text goes in exactly as given, here and in the cell helpers built on this. Whatever comes
    // from a statement must be escaped by the caller, while labels may carry their own markup.
    void Line(const std::string& s) {
        out_ += s;
        out_ += '\n';
    }
    void H(const std::string& label) { Line("<td bgcolor=\"#13658c\"><span class=\"write\">" + label + "</span></td>"); }
    void C(const char* colour, const std::string& value) {
        Line(std::string("<td bgcolor=\"") + colour + "\">" + value + "</td>");
    }
    void E(const char* colour) { Line(std::string("<td bgcolor=\"") + colour + "\">&nbsp;</td>"); }
    void B(const char* colour, const std::string& value) {
        Line(std::string("<td bgcolor=\"") + colour + "\"><strong>" + value + "</strong></td>");
    }
    void K(const char* colour, const char* cls, const std::string& value) {
        Line(std::string("<td bgcolor=\"") + colour + "\"><span class=\"" + cls + "\">" + value + "</span></td>");
    }
    // Only a gain above zero is red; a result of exactly 0 is shown green, although
    // BuildCloseStatistics counts it among the wins.
    void Pnl(const char* colour, double v) { K(colour, v > 0 ? "red" : "green", ReportGeneral(v)); }
    // Hands out a changeable reference so that WriteReportPage can move the finished text out.
    std::string& Text() { return out_; }

private:
    std::string out_;
};

std::string SrInt(long long v) { return std::to_string(v); }

// Leaves the body and two div blocks, report_main and report_contect, open for the sections that
// follow. SrFooter closes them, so the two have to be changed together.
void SrHead(SrPage& p, const StatisticsTables& t, const std::string& chartPath) {
    const std::string start = ReportEscape(SrText(t.StartDate)), end = ReportEscape(SrText(t.EndDate));
    p.Line("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
    p.Line("<html xmlns=\"http://www.w3.org/1999/xhtml\">");
    p.Line("<head>");
    p.Line("<meta http-equiv=\"Content-Type\" content=\"text/html\" />");
    // The page is GBK: the browser is told so.
    p.Line("<meta charset=\"gbk\" />");
    p.Line("<title>疾风令交易统计报表_" + start + "-" + end + "</title>");
    for (const char* l : {"<link href=\"style.css\"rel=\"stylesheet\" type=\"text/css\" />", "</head>", "<body>",
                          "<div class=\"report_main\">", "<div class=\"report_bt\">交易账户报告</div>",
                          "<div class=\"report_contect\">", "<div class=\"report_contect_title\">",
                          "<table width=\"100%\" border=\"0\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\">"})
        p.Line(l);
    p.Line("<tr>");
    p.Line("<td width=\"4%\"><br /></td>");
    p.Line("<td width=\"59%\">账号: " + ReportEscape(SrText(t.AccountNumber)) + "<br/></td>");
    p.Line("<td width=\"37%\">&nbsp;</td>");
    p.Line("</tr>");
    p.Line("<tr>");
    p.Line("<td>&nbsp;</td>");
    p.Line("<td>姓名: " + ReportEscape(SrText(t.CustomerName)) + "</td>");
    p.Line("<td>统计区间: " + start + "-" + end + "</td>");
    p.Line("</tr>");
    p.Line("</table>");
    p.Line("</div>");
    for (const char* l : {"<div class=\"report_contect_nav\">账户概要</div>", "<div class=\"report_contect_zi report_tab1\">",
                          "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">", "<tr>",
                          "<td width=\"41%\"><table width=\"95%\" border=\"0\" cellspacing=\"1\" cellpadding=\"0\" "
                          "style=\"background:#dcdcdc;\">"})
        p.Line(l);
    auto wide = [&](const std::string& v) { p.Line("<td width=\"39%\" bgcolor=\"#FFFFFF\">" + v + "</td>"); };
    // One label and value line. `has` separates missing from zero: a missing value prints "0", a
    // known zero "0.00". `first` marks the line that sets the column widths for the table.
    auto row = [&](const char* label, bool has, double v, bool first, bool wideValue) {
        p.Line("<tr>");
        p.Line(first ? std::string("<td width=\"61%\" bgcolor=\"#FFFFFF\">") + label + "</td>"
                     : std::string("<td bgcolor=\"#FFFFFF\">") + label + "</td>");
        if (has) {
            if (wideValue) wide(ReportFixed2(v));
            else p.C("#FFFFFF", ReportFixed2(v));
        } else if (first) {
            wide(SrInt(0));
        } else {
            p.C("#FFFFFF", SrInt(0));
        }
        p.Line("</tr>");
    };
    double fees = 0, flows = 0;
    for (double v : t.shouXuFei) fees += v;
    for (double v : t.chuRuJin) flows += v;
    // Arguments are evaluated before row looks at `has`, so the index itself has to be guarded
    // against an empty table. Entry 0 of priceBegin is the opening equity, not the first closing
    // one.
    row("最初账户净值", !t.priceBegin.empty(), t.priceBegin.empty() ? 0 : t.priceBegin[0].Equity, true, true);
    row("期末账户净值", !t.priceEnd.empty(), t.priceEnd.empty() ? 0 : t.priceEnd[0].Equity, false, true);
    row("可用资金", !t.keYongZiJin.empty(), t.keYongZiJin.empty() ? 0 : t.keYongZiJin[0], false, true);
    row("持仓占用保证金", !t.baoZhengJin.empty(), t.baoZhengJin.empty() ? 0 : t.baoZhengJin[0], false, true);
    // Taken as stored and not worked out here; the caller has to put the result of
    // ComputeTradingResult into the tables first.
    row("交易盈亏", true, t.TradingResult, false, true);
    row("手续费", !t.shouXuFei.empty(), fees, false, false);
    row("出入金", !t.chuRuJin.empty(), flows, false, false);
    p.Line("</table>");
    p.Line("</td>");
    p.Line("<td width=\"59%\" align=\"right\" valign=\"middle\"><img src=\"" + ReportEscape(chartPath) + "\"/> </td>");
    p.Line("</tr>");
    p.Line("</table>");
    p.Line("</div>");
}

// Five cells: count, lots, profit, profit per close and profit per lot. A count of 4 with 10 lots
// and a profit of 200 gives averages of 50 and 20; a zero divisor prints "0.0".
void SrCounterCells(SrPage& p, const char* colour, const StatCounter& c, bool bold) {
    auto cell = [&](const std::string& v) {
        if (bold) p.B(colour, v);
        else p.C(colour, v);
    };
    cell(SrInt(c.Count));
    cell(SrInt(c.Volume));
    cell(ReportGeneral(c.Pnl));
    cell(c.Count != 0 ? ReportGeneral(c.Pnl / c.Count) : "0.0");
    cell(c.Volume != 0 ? ReportGeneral(c.Pnl / c.Volume) : "0.0");
}

void SrStatistics(SrPage& p, const StatisticsTables& t) {
    // The section depends on the trades, not on closeStats: without any trade it is left out even
    // when close rows have produced statistics.
    if (t.trades.empty()) return;
    p.Line("<div class=\"report_contect_nav\">交易统计（按平仓次数统计）</div>");
    p.Line("<div class=\"report_contect_zi report_tab2\">");
    p.Line("<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" id=\"table5\">");
    p.Line("<tr>");
    for (const char* h : {"品种", "多空", "盈亏", "交易次数", "手数", "净利润", "平均每次利润", "平均每手利润"}) p.H(h);
    p.Line("</tr>");
    // Wider than the 32-bit counters, so that the totals over many contracts do not overflow.
    long long count = 0, volume = 0;
    double pnl = 0;
    for (const PingCangTongJi& s : t.closeStats) {
        // Only All enters the totals. Long and Short are parts of it, and the win and loss
        // counters are parts of those, so adding them would count the same close again.
        count += s.All.Count;
        volume += s.All.Volume;
        pnl += s.All.Pnl;
        struct RowShape {
            const char* colour;
            int labelCell;  // 0 the contract, 1 the second cell, 2 the third
            const char* label;
            const StatCounter* counter;
        };
        // Seven lines per contract. The pointers refer to counters inside s and are used within
        // this pass of the loop only.
        const RowShape rows[] = {
            {"#f7f5be", 0, nullptr, &s.All},
            {"#f5f5f5", 1, "<span class=\"red\"><strong>多头</strong></span>", &s.Long},
            {"#FFFFFF", 2, "<span class=\"red\">盈利</span>", &s.LongWin},
            {"#f5f5f5", 2, "<span class=\"green\">亏损</span>", &s.LongLoss},
            {"#FFFFFF", 1, "<span class=\"green\"><strong>空头</strong></span>", &s.Short},
            {"#f5f5f5", 2, "<span class=\"red\">盈利</span>", &s.ShortWin},
            {"#FFFFFF", 2, "<span class=\"green\">亏损</span>", &s.ShortLoss},
        };
        for (const RowShape& r : rows) {
            p.Line("<tr>");
            for (int cell = 0; cell < 3; ++cell) {
                // The contract line has no label, so this test comes first. In the other lines
                // labelCell picks which of the three leading cells carries the label, which
                // indents wins and losses beneath their direction.
                if (r.labelCell == 0 && cell == 0) p.B(r.colour, ReportEscape(SrText(s.Contract)));
                else if (cell == r.labelCell && r.label)
                    p.Line(std::string("<td bgcolor=\"") + r.colour + "\">" + r.label + "</td>");
                else p.E(r.colour);
            }
            SrCounterCells(p, r.colour, *r.counter, r.labelCell == 0);
            p.Line("</tr>");
        }
    }
    p.Line("<tr>");
    p.Line("<td bgcolor=\"#ecf9ff\"><strong>总计</strong></td>");
    p.E("#ecf9ff");
    p.E("#ecf9ff");
    p.B("#ecf9ff", SrInt(count));
    p.B("#ecf9ff", SrInt(volume));
    p.B("#ecf9ff", ReportGeneral(pnl));
    // Guards the division when there are no closes; the average then prints as "0.00", in the
    // two-decimal form of the total line.
    p.B("#ecf9ff", ReportFixed2(count < 1 ? 0 : pnl / static_cast<double>(count)));
    p.B("#ecf9ff", ReportFixed2(volume < 1 ? 0 : pnl / static_cast<double>(volume)));
    p.Line("</tr>");
    p.Line("</table>");
    p.Line("</div>");
}

// Layout A gives each position one line of 8 cells; layout B gives it two lines of 10, with the
// average prices above and the settlement price and profit below. Headings, rows and the total
// line must keep the same number of cells.
void SrPositions(SrPage& p, const StatisticsTables& t, bool layoutB) {
    if (t.positions.empty()) return;
    p.Line("<div class=\"report_contect_nav\">期末持仓</div>");
    p.Line("<div class=\"report_contect_zi report_tab2\">");
    p.Line("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");
    double floatTotal = 0, marginTotal = 0;
    // A dash shows that the statement has no such column, so the zero left in the row is not taken
    // for a real result.
    auto pnlCell = [&](const char* colour, double v) {
        if (t.PositionsHaveFloatPnl) p.Pnl(colour, v);
        else p.K(colour, "black", "-");
    };
    p.Line("<tr>");
    if (!layoutB) {
        for (const char* h : {"合约", "买持", "买均价", "卖持", "卖均价", "持仓盈亏", "占用保证金", "投保"}) p.H(h);
    } else {
        for (const char* h : {"交易所", "合约", "买持", "卖持", "日期", "买均价", "卖均价", "持仓盈亏", "占用保证金", "投保"})
            p.H(h);
    }
    p.Line("</tr>");
    for (size_t i = 0; i < t.positions.size(); ++i) {
        const ChiCangMingXiJsd& r = t.positions[i];
        floatTotal += r.FloatPnl;
        marginTotal += r.Margin;
        // A side counts as held from one lot upwards. Otherwise its volume and price cells stay
        // blank, but they are still written to keep the columns in line.
        const bool buy = r.BuyVolume >= 1, sell = r.SellVolume >= 1;
        if (!layoutB) {
            const char* colour = i % 2 == 0 ? "#f5f5f5" : "#FFFFFF";
            p.Line("<tr>");
            p.C(colour, ReportEscape(SrText(r.Contract)));
            if (buy) {
                p.C(colour, SrInt(r.BuyVolume));
                p.C(colour, ReportGeneral(r.BuyAvgPrice));
            } else {
                p.E(colour);
                p.E(colour);
            }
            if (sell) {
                p.C(colour, SrInt(r.SellVolume));
                p.C(colour, ReportGeneral(r.SellAvgPrice));
            } else {
                p.E(colour);
                p.E(colour);
            }
            pnlCell(colour, r.FloatPnl);
            p.C(colour, ReportGeneral(r.Margin));
            p.C(colour, ReportEscape(SrText(r.Hedge)));
            p.Line("</tr>");
            continue;
        }
        const char* a = "#f5f5f5";
        p.Line("<tr>");
        p.C(a, ReportEscape(SrText(r.Exchange)));
        p.C(a, ReportEscape(SrText(r.Contract)));
        if (buy) p.C(a, SrInt(r.BuyVolume));
        else p.E(a);
        if (sell) p.C(a, SrInt(r.SellVolume));
        else p.E(a);
        p.C(a, ReportEscape(SrText(r.Date)));
        if (buy) p.C(a, ReportGeneral(r.BuyAvgPrice));
        else p.E(a);
        if (sell) p.C(a, ReportGeneral(r.SellAvgPrice));
        else p.E(a);
        // The profit cell of the upper line stays empty because the figure stands in the lower
        // line, next to the settlement price.
        p.E(a);
        p.C(a, ReportGeneral(r.Margin));
        p.C(a, ReportEscape(SrText(r.Hedge)));
        p.Line("</tr>");
        const char* b = "#FFFFFF";
        p.Line("<tr>");
        for (int k = 0; k < 4; ++k) p.E(b);
        p.Line("<td bgcolor=\"#FFFFFF\">期末结算价</td>");
        if (buy) p.C(b, ReportGeneral(r.SettlementPrice));
        else p.E(b);
        if (sell) p.C(b, ReportGeneral(r.SettlementPrice));
        else p.E(b);
        pnlCell(b, r.FloatPnl);
        p.E(b);
        p.E(b);
        p.Line("</tr>");
    }
    p.Line("<tr>");
    p.Line("<td bgcolor=\"#ecf9ff\"><strong>合计</strong></td>");
    // Together with the label, the two sums and the last empty cell, 4 fillers make 8 cells for
    // layout A and 6 make 10 for layout B.
    for (int k = 0; k < (layoutB ? 6 : 4); ++k) p.E("#ecf9ff");
    p.B("#ecf9ff", t.PositionsHaveFloatPnl ? ReportGeneral(floatTotal) : std::string("-"));
    p.B("#ecf9ff", ReportGeneral(marginTotal));
    p.E("#ecf9ff");
    p.Line("</tr>");
    p.Line("</table>");
    p.Line("</div>");
}

// Each close takes two lines of 8 cells: the opening with its date and price, then the closing
// with its date, price and profit. Rows keep the order in which the statements were read.
void SrCloses(SrPage& p, const StatisticsTables& t) {
    if (t.closes.empty()) return;
    p.Line("<div class=\"report_contect_nav\">平仓记录</div>");
    p.Line("<div class=\"report_contect_zi report_tab2\">");
    p.Line("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");
    p.Line("<tr>");
    for (const char* h : {"交易所", "合约", "手数", "日期", "买入", "昨结", "卖出", "平仓盈亏"}) p.H(h);
    p.Line("</tr>");
    double total = 0;
    for (const PingCangMingXi& r : t.closes) {
        total += r.ClosePnl;
        // A close by buying ends a short position. Its opening price therefore belongs in the sell
        // column and its closing price in the buy column; for a close by selling it is the other
        // way round.
        const bool buyClose = SrHas(r.BuySell, sizeof r.BuySell, "买");
        const char* a = "#f5f5f5";
        p.Line("<tr>");
        p.C(a, ReportEscape(SrText(r.Exchange)));
        p.C(a, ReportEscape(SrText(r.Contract)));
        p.C(a, SrInt(r.Volume));
        const std::string open = SrText(r.OpenDate);
        if (open.empty()) p.E(a);
        else p.C(a, ReportEscape(open));
        if (buyClose) {
            p.E(a);
            p.E(a);
            p.C(a, ReportGeneral(r.OpenPrice));
        } else {
            p.C(a, ReportGeneral(r.OpenPrice));
            p.E(a);
            p.E(a);
        }
        p.E(a);
        p.Line("</tr>");
        const char* b = "#FFFFFF";
        p.Line("<tr>");
        p.E(b);
        p.E(b);
        p.E(b);
        p.C(b, ReportEscape(SrText(r.TradeDate)));
        // The previous settlement price is shown when the position was not opened on the day it
        // was closed. The dates are compared as text, so both columns must use the same form; an
        // empty opening date also counts as different.
        auto prev = [&] {
            if (open != SrText(r.TradeDate)) p.C(b, ReportGeneral(r.PrevSettlement));
            else p.E(b);
        };
        if (buyClose) {
            p.C(b, ReportGeneral(r.Price));
            prev();
            p.E(b);
        } else {
            p.E(b);
            prev();
            p.C(b, ReportGeneral(r.Price));
        }
        p.Pnl(b, r.ClosePnl);
        p.Line("</tr>");
    }
    p.Line("<tr>");
    p.Line("<td bgcolor=\"#ecf9ff\"><strong>合计</strong></td>");
    // The label, 6 fillers and the sum make the 8 cells of the table, which puts the sum under the
    // profit column.
    for (int k = 0; k < 6; ++k) p.E("#ecf9ff");
    p.B("#ecf9ff", ReportGeneral(total));
    p.Line("</tr>");
    p.Line("</table>");
    p.Line("</div>");
}

// The first closing div ends the notes; the next two end the blocks that SrHead left open.
void SrFooter(SrPage& p) {
    p.Line("<div class=\"report_contect_bot\">");
    p.Line("<p class=\"report_contect_bot_sm\"><strong>报告说明:</strong></p>");
    p.Line("<p>1.本报告仅供参考，所有数据应以结算单为准。 </p>");
    p.Line("<p>2.【平仓记录】及【交易统计】中的平仓盈亏指一个持仓从开仓起至平仓止之间产生的盈亏；【 帐户概要】中的平仓盈亏只计算持仓"
           "在选定范围内的盈亏。如前者与后者之间不相等也可能为正常情况。</p>");
    p.Line("</div>");
    p.Line("</div>");
    p.Line("</div>");
    p.Line("</body>");
    p.Line("</html>");
}

}  // namespace

// "%g" keeps six significant digits and drops trailing zeros, so 3520.50 prints as "3520.5" and
// 3520.00 as "3520".
std::string ReportGeneral(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The buffer holds 63 characters and a terminator; snprintf cuts a longer number there instead of
// writing past the end.
std::string ReportFixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Going byte by byte is right for GBK, because the four replaced characters lie below 0x40 and
// cannot be trail bytes. The single quote is not replaced, so attributes that take this text need
// double quotes.
std::string ReportEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// Rebuilds closeStats from one of two sources, with one row per contract in order of first
// appearance. A selling close of 2 lots at -150 adds 1, 2 and -150 to the counters All, Long and
// LongLoss.
void BuildCloseStatistics(StatisticsTables& t) {
    t.closeStats.clear();
    auto add = [&t](const std::string& contract, int32_t volume, double pnl, bool sell) {
        PingCangTongJi* row = nullptr;
        for (PingCangTongJi& r : t.closeStats)
            if (SrText(r.Contract) == contract) row = &r;
        if (!row) {
            PingCangTongJi fresh{};
            std::memcpy(fresh.Contract, contract.data(), std::min(contract.size(), sizeof fresh.Contract - 1));
            t.closeStats.push_back(fresh);
            // Taken after push_back, which may move the rows. The pointer serves this one close
            // and is looked up again for the next, so it does not outlive another insertion.
            row = &t.closeStats.back();
        }
        auto count = [&](StatCounter& c) {
            c.Count += 1;
            c.Volume += volume;
            c.Pnl += pnl;
        };
        count(row->All);
        // Selling to close ends a long position, so a selling close counts as Long and any other
        // as Short.
        count(sell ? row->Long : row->Short);
        // A close at exactly 0 counts as a win, so every close lands in either the win or the loss
        // counter and the two add up to their direction.
        if (pnl >= 0) count(sell ? row->LongWin : row->ShortWin);
        else count(sell ? row->LongLoss : row->ShortLoss);
    };
    if (t.TradesHaveClosePnl) {
        // Trades marked as openings are skipped and all others count as closes, whichever kind of
        // close the mark names and also when the field is empty.
        for (const ChengJiaoJiLu& r : t.trades)
            if (!SrHas(r.OpenClose, sizeof r.OpenClose, "开"))
                add(SrText(r.Contract), r.Volume, r.ClosePnl, SrHas(r.BuySell, sizeof r.BuySell, "卖"));
    } else {
        // Sorting a copy leaves t.closes in statement order for SrCloses. The stable sort keeps
        // closes of one day in their read order, which fixes the order of the contract rows.
        std::vector<PingCangMingXi> closes = t.closes;
        std::stable_sort(closes.begin(), closes.end(), CompareCloseByTradeDate);
        for (const PingCangMingXi& r : closes)
            add(SrText(r.Contract), r.Volume, r.ClosePnl, SrHas(r.BuySell, sizeof r.BuySell, "卖"));
    }
}

// The change in equity less the money moved in or out: from 1000 to 1300 with a deposit of 200
// gives 100. Withdrawals are negative entries, so subtracting them adds them back. A missing
// opening or closing point counts as 0.
double ComputeTradingResult(const StatisticsTables& t) {
    double flows = 0;
    for (double v : t.chuRuJin) flows += v;
    return (t.priceEnd.empty() ? 0 : t.priceEnd[0].Equity) - (t.priceBegin.empty() ? 0 : t.priceBegin[0].Equity) - flows;
}

EquityChart ComputeEquityChart(const StatisticsTables& t, int dateWidth) {
    EquityChart c;
    // Without any point there is no scale to work out; the caller gets a chart whose points are
    // empty.
    if (t.priceBegin.empty()) return c;
    // A statement's number may be no number or beyond any scale ("nan", "1e999"): such a point
    // takes no part in the scale and is drawn on the bottom line.
    double top = 0, bottom = 0;
    bool first = true;
    for (const StatEquity& e : t.priceBegin) {
        if (!std::isfinite(e.Equity)) continue;
        top = std::max(top, e.Equity);
        // The first finite value replaces the initial 0; otherwise the scale of an account far
        // above zero would always start at 0. For top the initial 0 stays in force.
        bottom = first ? e.Equity : std::min(bottom, e.Equity);
        first = false;
    }
    // Covers curves with no positive value, for which the logarithm below would have no usable
    // result.
    if (top < 0.01) top = 10000;
    // p is the step of the second leading digit, and the top is rounded up to it. For 123456 p is
    // 10000 and the top becomes 130000.
    double p = std::pow(10.0, std::trunc(std::log10(top)) - 1);
    top = p * std::ceil(top / p);
    // The bottom is rounded down in the same way, 98765 to 98000. Values between -1 and 1 are left
    // alone, since their whole part is 0 and has no logarithm.
    if (std::trunc(bottom) != 0) {
        if (bottom > 0) {
            p = std::pow(10.0, std::trunc(std::log10(bottom)) - 1);
            bottom = p * std::trunc(bottom / p);
        } else {
            p = std::pow(10.0, std::trunc(std::log10(std::fabs(std::trunc(bottom)))) - 1);
            // trunc rounds towards zero, so one more step is taken to get below the value: -1234
            // gives p = 100 and a bottom of -1300. An exact -1200 also moves down to -1300.
            bottom = p * (std::trunc(bottom / p) - 1);
        }
    }
    // A flat curve such as a constant 10000 rounds to the same top and bottom, and the height
    // formula below would divide by zero.
    if (top == bottom) top = bottom + 1;
    c.top = top;
    c.bottom = bottom;
    // Five labels at each fifth above the bottom, in units of ten thousand. A scale from 98000 to
    // 130000 gives "10.44" for the first and "13.00" for the last; the bottom itself gets none.
    for (int k = 1; k <= 5; ++k) c.axisLabels[k - 1] = ReportFixed2((bottom + (top - bottom) * 0.2 * k) * 0.0001);
    const size_t n = t.priceBegin.size();
    for (size_t i = 0; i < n; ++i) {
        // Spreads the points evenly from x = 60 to x = 365. The divisor is at least 1, so a single
        // point lies at 60 instead of dividing by zero.
        const double x = 60 + static_cast<double>(i) * 305 / static_cast<double>(std::max<size_t>(1, n - 1));
        // Picture rows count downwards: the bottom of the scale lies at 182 and the top 155
        // higher, at 27. A value halfway gives 104.5, which is stored as 104.
        double y = 182 - (t.priceBegin[i].Equity - bottom) / (top - bottom) * 155;
        // Pixels in the picture's neighbourhood only (a scale of huge values leaves its points
        // far off); a point that is no number lies on the bottom line.
        y = std::isfinite(y) ? std::clamp(y, -100000.0, 100000.0) : 182;
        // The limits set just above also matter for this cast: converting a double outside the
        // range of int is undefined.
        c.points.push_back({static_cast<int>(x), static_cast<int>(y), false, SrText(t.priceBegin[i].Date)});
    }
    // Dates are labelled from right to left, so the latest point gets its label and crowded ones
    // before it give way. With dateWidth 50, the label at 365 moves the limit to 305: a point at
    // 320 is skipped, one at 300 is labelled.
    int limit = 365;
    for (size_t i = n; i-- > 0;) {
        EquityChart::Point& pt = c.points[i];
        if (pt.x > limit) continue;
        pt.labelled = true;
        limit = pt.x - dateWidth - 10;
    }
    return c;
}

// Reads the tables without changing them. Sections without rows write nothing, so the page may
// consist of the head and the footer alone.
std::string WriteReportPage(const StatisticsTables& t, bool layoutB, const std::string& chartPath) {
    SrPage p;
    SrHead(p, t, chartPath);
    SrStatistics(p, t);
    SrPositions(p, t, layoutB);
    SrCloses(p, t);
    SrFooter(p);
    // Text() returns a reference, so without the move the whole page would be copied on return.
    return std::move(p.Text());
}
