// The simulator's record tables are written from the record descriptions, apart from the
// terminal's structs. Where the terminal has a struct for a record, both must agree on the
// record's size and on every field's offset and width; a misreading on either side fails here.
#include <gtest/gtest.h>

#include <cstddef>

#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "views/pagerecords.h"
#include "zqfix/layout.h"

namespace {

// One expected field: the simulator's layout and field name on one side, the place and size the
// compiler gives the terminal's member on the other. Both pointers are borrowed; the macro below
// fills them with a layout object and a string literal that live as long as the program.
struct FieldCase {
    const zqfix::Layout* layout;
    const char* field;
    // Counted from the start of the struct named in the row, so that struct must lie at the very
    // start of the record.
    size_t offset;
    // The whole member in bytes: an array of four 2-byte words counts as 8, so a layout field that
    // stands for an array needs the width of all its elements.
    size_t width;
};

// A macro, since offsetof and sizeof need the member as a name, not as a value.
// sizeof(type::member) works without an object, as its operand isn't evaluated. A member that is
// renamed or removed in the terminal stops the build here, while one that is moved or resized
// fails in the test.
#define CLIENT_FIELD(layout, name, type, member) \
    FieldCase { &zqfix::L::layout, name, offsetof(type, member), sizeof(type::member) }

// Field checks can't see the end of a record, so the totals are compared apart. An int followed by
// one char takes 8 bytes with the usual padding and 5 when packed, with both fields in the same
// places. Where records lie one after another such a difference grows: the tenth would start 27
// bytes off.
TEST(RecordLayouts, SizesMatchTheTerminalsStructs) {
    EXPECT_EQ(zqfix::L::Ids.size, sizeof(IDS));
    EXPECT_EQ(zqfix::L::RealData.size, sizeof(REALDATA));
    EXPECT_EQ(zqfix::L::FinanceData.size, sizeof(FINANCEDATA));
    EXPECT_EQ(zqfix::L::CategoryInfo.size, sizeof(CATEGORYINFO));
    EXPECT_EQ(zqfix::L::MarketInfo.size, sizeof(MARKETINFO));
    EXPECT_EQ(zqfix::L::TickHead.size, sizeof(TickFileHeader));
    EXPECT_EQ(zqfix::L::Tick.size, sizeof(TickRecord));
    EXPECT_EQ(zqfix::L::TrendHead.size, sizeof(TrendFileHeader));
    EXPECT_EQ(zqfix::L::Trend.size, sizeof(TrendRecord));
    EXPECT_EQ(zqfix::L::HisTrend.size, sizeof(HisTrendRecord));
    EXPECT_EQ(zqfix::L::Kline.size, sizeof(KLINE_REC));
    EXPECT_EQ(zqfix::L::PageHead.size, sizeof(PAGE_FILE_HEADER));
    EXPECT_EQ(zqfix::L::PageNode.size, sizeof(PAGE_NODE_RECORD));
    // This compares the whole stored view record. VIEW_ATTR_15, which serves for most PageView
    // rows below, is just its first part and has no size line of its own.
    EXPECT_EQ(zqfix::L::PageView.size, sizeof(VIEW_ATTR_FILE_VERSION_17));
    EXPECT_EQ(zqfix::L::PagePane.size, sizeof(MVCDATA_17));
}

// Looks each named field up in its layout and compares offset and width with the struct. A field
// without a row isn't compared here, so a new one needs a CLIENT_FIELD line; its two names may
// differ, as "scale" and priceScale do.
TEST(RecordLayouts, FieldsMatchTheTerminalsStructs) {
    const FieldCase cases[] = {
        CLIENT_FIELD(Ids, "category", IDS, category),
        CLIENT_FIELD(Ids, "code", IDS, code),
        CLIENT_FIELD(Ids, "name", IDS, name),
        CLIENT_FIELD(Ids, "scale", IDS, priceScale),
        CLIENT_FIELD(Ids, "units", IDS, unitsPerHand),
        CLIENT_FIELD(Ids, "voldiv", IDS, volumeDivisor),
        CLIENT_FIELD(Ids, "market_index", IDS, marketIndex),
        CLIENT_FIELD(Ids, "index", IDS, contractIndex),
        CLIENT_FIELD(RealData, "prev_close", REALDATA, prevClose),
        CLIENT_FIELD(RealData, "prev_settle", REALDATA, prevSettlement),
        CLIENT_FIELD(RealData, "prev_oi", REALDATA, prevOpenInterest),
        CLIENT_FIELD(RealData, "open", REALDATA, openPrice),
        CLIENT_FIELD(RealData, "settle", REALDATA, settlementPrice),
        CLIENT_FIELD(RealData, "limit_up", REALDATA, limitUp),
        CLIENT_FIELD(RealData, "limit_down", REALDATA, limitDown),
        CLIENT_FIELD(RealData, "static3", REALDATA, staticValues),
        CLIENT_FIELD(RealData, "high", REALDATA, highPrice),
        CLIENT_FIELD(RealData, "low", REALDATA, lowPrice),
        CLIENT_FIELD(RealData, "last", REALDATA, lastPrice),
        CLIENT_FIELD(RealData, "volume", REALDATA, volume),
        CLIENT_FIELD(RealData, "oi", REALDATA, openInterest),
        CLIENT_FIELD(RealData, "amount", REALDATA, amount),
        CLIENT_FIELD(RealData, "last_volume", REALDATA, currentHands),
        CLIENT_FIELD(RealData, "fast_change", REALDATA, fastChange),
        CLIENT_FIELD(RealData, "time", REALDATA, tickTime),
        CLIENT_FIELD(RealData, "bids", REALDATA, bid),
        CLIENT_FIELD(RealData, "asks", REALDATA, ask),
        CLIENT_FIELD(RealData, "average", REALDATA, averagePrice),
        CLIENT_FIELD(RealData, "volume_base", REALDATA, baseVolume),
        CLIENT_FIELD(RealData, "activity", REALDATA, activity),
        CLIENT_FIELD(FinanceData, "net_assets", FINANCEDATA, netAssetsPerShare),
        CLIENT_FIELD(FinanceData, "weight", FINANCEDATA, indexWeight),
        CLIENT_FIELD(CategoryInfo, "type", CATEGORYINFO, typeCode),
        CLIENT_FIELD(CategoryInfo, "name", CATEGORYINFO, name),
        CLIENT_FIELD(CategoryInfo, "group", CATEGORYINFO, groupCode),
        CLIENT_FIELD(CategoryInfo, "sessions", CATEGORYINFO, sessionCount),
        CLIENT_FIELD(CategoryInfo, "elapsed", CATEGORYINFO, elapsedMinutes),
        CLIENT_FIELD(CategoryInfo, "total", CATEGORYINFO, totalMinutes),
        CLIENT_FIELD(MarketInfo, "id", MARKETINFO, marketId),
        CLIENT_FIELD(MarketInfo, "type", MARKETINFO, marketType),
        CLIENT_FIELD(MarketInfo, "name", MARKETINFO, name),
        CLIENT_FIELD(MarketInfo, "short", MARKETINFO, shortName),
        CLIENT_FIELD(MarketInfo, "capacity", MARKETINFO, capacity),
        CLIENT_FIELD(MarketInfo, "categories", MARKETINFO, categoryCount),
        CLIENT_FIELD(MarketInfo, "open", MARKETINFO, openMinute),
        CLIENT_FIELD(MarketInfo, "close", MARKETINFO, closeMinute),
        CLIENT_FIELD(MarketInfo, "category_table", MARKETINFO, categories),
        CLIENT_FIELD(MarketInfo, "suffix", MARKETINFO, suffix),
        CLIENT_FIELD(TickHead, "count", TickFileHeader, serverTicks),
        CLIENT_FIELD(Tick, "time", TickRecord, time),
        CLIENT_FIELD(Tick, "direction", TickRecord, direction),
        CLIENT_FIELD(Tick, "price", TickRecord, price),
        CLIENT_FIELD(Tick, "volume", TickRecord, volume),
        CLIENT_FIELD(Tick, "oi", TickRecord, openInterest),
        CLIENT_FIELD(TrendHead, "format", TrendFileHeader, format),
        CLIENT_FIELD(TrendHead, "prev_close", TrendFileHeader, prevClose),
        CLIENT_FIELD(TrendHead, "prev_settle", TrendFileHeader, prevSettle),
        CLIENT_FIELD(TrendHead, "prev_oi", TrendFileHeader, prevInterest),
        CLIENT_FIELD(TrendHead, "side2", TrendFileHeader, sideVolume2),
        CLIENT_FIELD(TrendHead, "side1", TrendFileHeader, sideVolume1),
        CLIENT_FIELD(TrendHead, "updates", TrendFileHeader, updates),
        CLIENT_FIELD(Trend, "price", TrendRecord, price),
        CLIENT_FIELD(Trend, "volume", TrendRecord, volume),
        CLIENT_FIELD(Trend, "oi", TrendRecord, openInterest),
        CLIENT_FIELD(Trend, "amount", TrendRecord, amount),
        CLIENT_FIELD(Trend, "open", TrendRecord, open),
        CLIENT_FIELD(Trend, "high", TrendRecord, high),
        CLIENT_FIELD(Trend, "low", TrendRecord, low),
        CLIENT_FIELD(Trend, "rest", TrendRecord, volumeRest),
        CLIENT_FIELD(Trend, "part", TrendRecord, volumePart),
        CLIENT_FIELD(Trend, "value1", TrendRecord, server1),
        CLIENT_FIELD(Trend, "average", TrendRecord, average),
        CLIENT_FIELD(HisTrend, "price", HisTrendRecord, price),
        CLIENT_FIELD(HisTrend, "average", HisTrendRecord, average),
        CLIENT_FIELD(HisTrend, "oi", HisTrendRecord, openInterest),
        CLIENT_FIELD(HisTrend, "volume", HisTrendRecord, volume),
        CLIENT_FIELD(HisTrend, "amount", HisTrendRecord, amount),
        CLIENT_FIELD(HisTrend, "value1", HisTrendRecord, server1),
        CLIENT_FIELD(HisTrend, "rest", HisTrendRecord, volumeRest),
        CLIENT_FIELD(HisTrend, "part", HisTrendRecord, volumePart),
        CLIENT_FIELD(Kline, "time", KLINE_REC, time),
        CLIENT_FIELD(Kline, "close", KLINE_REC, close),
        CLIENT_FIELD(Kline, "open", KLINE_REC, open),
        CLIENT_FIELD(Kline, "high", KLINE_REC, high),
        CLIENT_FIELD(Kline, "low", KLINE_REC, low),
        CLIENT_FIELD(Kline, "volume", KLINE_REC, volume),
        CLIENT_FIELD(Kline, "oi", KLINE_REC, openInterest),
        CLIENT_FIELD(Kline, "amount", KLINE_REC, amount),
        CLIENT_FIELD(Kline, "settle", KLINE_REC, settlement),
        CLIENT_FIELD(Kline, "reserved", KLINE_REC, reserved),
        CLIENT_FIELD(PageHead, "magic", PAGE_FILE_HEADER, magic),
        CLIENT_FIELD(PageHead, "title", PAGE_FILE_HEADER, title),
        CLIENT_FIELD(PageHead, "body_length", PAGE_FILE_HEADER, bodyLength),
        CLIENT_FIELD(PageNode, "first", PAGE_NODE_RECORD, firstChild),
        CLIENT_FIELD(PageNode, "second", PAGE_NODE_RECORD, secondChild),
        CLIENT_FIELD(PageNode, "leaf", PAGE_NODE_RECORD, leaf),
        CLIENT_FIELD(PageNode, "split", PAGE_NODE_RECORD, splitKind),
        CLIENT_FIELD(PageNode, "share", PAGE_NODE_RECORD, share),
        // The stored view record begins with the view's attributes.
        CLIENT_FIELD(PageView, "kind", VIEW_ATTR_15, kind),
        CLIENT_FIELD(PageView, "contract", VIEW_ATTR_15, contract),
        CLIENT_FIELD(PageView, "columns", VIEW_ATTR_15, columnCount),
        CLIENT_FIELD(PageView, "fixed_columns", VIEW_ATTR_15, fixedColumns),
        CLIENT_FIELD(PageView, "sort_field", VIEW_ATTR_15, sortField),
        CLIENT_FIELD(PageView, "column_fields", VIEW_ATTR_15, columnFields),
        CLIENT_FIELD(PageView, "tabs", VIEW_ATTR_15, tabCount),
        CLIENT_FIELD(PageView, "current_block", VIEW_ATTR_15, currentBlock),
        CLIENT_FIELD(PageView, "tab_blocks", VIEW_ATTR_15, tabBlocks),
        CLIENT_FIELD(PageView, "zoom_step", VIEW_ATTR_15, zoomStep),
        CLIENT_FIELD(PageView, "kind_param", VIEW_ATTR_15, kindParam),
        CLIENT_FIELD(PageView, "property", VIEW_ATTR_15, property),
        CLIENT_FIELD(PageView, "identities", VIEW_ATTR_FILE_VERSION_17, blockIdentities),
        CLIENT_FIELD(PageView, "contract_text", VIEW_ATTR_FILE_VERSION_17, contractText),
        CLIENT_FIELD(PagePane, "tabs", MVCDATA_17, tabCount),
        CLIENT_FIELD(PagePane, "current_block", MVCDATA_17, currentBlock),
        CLIENT_FIELD(PagePane, "tab_ids", MVCDATA_17, tabIds),
        CLIENT_FIELD(PagePane, "columns", MVCDATA_17, columnCount),
        CLIENT_FIELD(PagePane, "fixed_columns", MVCDATA_17, fixedColumns),
        CLIENT_FIELD(PagePane, "sort_field", MVCDATA_17, sortField),
        CLIENT_FIELD(PagePane, "column_fields", MVCDATA_17, columnFields),
        CLIENT_FIELD(PagePane, "overlays", MVCDATA_17, overlays),
        CLIENT_FIELD(PagePane, "ref_lines", MVCDATA_17, refLines),
        CLIENT_FIELD(PagePane, "entries", MVCDATA_17, entries),
        CLIENT_FIELD(PagePane, "property", MVCDATA_17, property),
        CLIENT_FIELD(PagePane, "identities", MVCDATA_17, blockIdentities),
    };
    // EXPECT checks let the loop run on, so one run lists every row that differs. When a member is
    // inserted in a struct, the rows of the members behind it can fail together, and the one with
    // the lowest offset points to the place.
    for (const FieldCase& c : cases) {
        // All rows share the two checks below, so the trace names the failing one by layout and
        // field. The explicit std::string lets + join the parts even when both are C strings.
        SCOPED_TRACE(std::string(c.layout->name) + "." + c.field);
        const zqfix::Field& f = c.layout->at(c.field);
        EXPECT_EQ(f.off, c.offset);
        // The width needs its own check: a 4-byte field at offset 8 that shrinks to 2 bytes can
        // leave the next 4-byte field at 12 because of padding, and then no offset changes.
        EXPECT_EQ(f.width, c.width);
    }
    // The per-session start and end words line up with the terminal's arrays.
    const char* starts[] = {"start0", "start1", "start2", "start3"};
    // Entry i of both lists belongs to session i, so they must stay in step and hold as many names
    // as the loop counts. These fields have no rows above because a row pairs one layout field
    // with one whole member, while here four fields share one array.
    const char* ends[] = {"end0", "end1", "end2", "end3"};
    for (int i = 0; i < 4; ++i) {
        // Each entry takes 2 bytes, so session 0 sits at the start of the array and session 3 sits
        // 6 bytes in. The 2 must follow the element size of sessionStart. The u suffix makes the
        // product unsigned, like the offset it is added to.
        EXPECT_EQ(zqfix::L::CategoryInfo.at(starts[i]).off, offsetof(CATEGORYINFO, sessionStart) + 2u * i);
        // The ends are measured from their own array, so nothing here assumes that it follows
        // directly on the starts.
        EXPECT_EQ(zqfix::L::CategoryInfo.at(ends[i]).off, offsetof(CATEGORYINFO, sessionEnd) + 2u * i);
    }
}

}  // namespace
#undef CLIENT_FIELD
