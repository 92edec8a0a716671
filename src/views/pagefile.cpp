/*
 * Turns a page file into a tree of PaneNode and back, and holds the rules for which files may be
 * written or moved. LoadPageFile checks the header and the length, then BodyReader walks the body
 * from position 0, upgrades the leaf records and hands the leaves to viewFactory. When a load
 * fails, BuildDefaultLayout supplies a single board pane instead. SavePage picks the path, and
 * BuildPageBytes appends records and payloads depth first in the layout BodyReader expects.
 * StorePaneData has to run on a leaf before its payload is copied, because part of a view's state
 * lives in its source. pagePath links both directions: it decides whether an in-place save is
 * allowed.
 */
#include "views/pagefile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "win/crt.h"
#include "win/fileapi.h"
#include "win/user.h"

const char kPageLimitText[] = "页面文件的数目已经达到上限，无法创建新页面。  ";
const char kPageSaveFailedText[] = "页面文件无法写入，页面没有保存。  ";

namespace {

constexpr int kMaxPageList = 128;
constexpr int kMaxUserPages = 64;
// Bounds the recursion of BodyReader::Read, where the top node has depth 0.
constexpr int kMaxTreeDepth = 1024;
// 6 is absent, so "zqpage06" yields 0 from PageFileVersion and such a file loads as UnknownMagic.
const int kVersions[] = {5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

int VersionOfMagic(const char magic[8]) { return PageFileVersion(magic); }

// Halves round upward: 2.5 gives 3 and -2.5 gives -2. The range test is negated so that NaN fails
// it too; such values become 0, because converting them to int32_t would be undefined.
int32_t RoundHalf(double x) {
    double r = std::floor(x + 0.5);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
    return static_cast<int32_t>(r);
}

bool IsKnownViewKind(int kind) {
    switch (kind) {
    case kViewTrend: case kViewKLine: case kViewRanking: case kViewBoard:
    case kViewNews: case kViewF10: case kViewOptionBoard:
        return true;
    default:
        return false;
    }
}

// The body walk: every record and payload inside the body, a child after its parent's record,
// each record reached once, the depth bounded.
class BodyReader {
public:
    // The reader keeps only the pointer, so body must outlive it. The sizes of the two leaf
    // records depend on the file's version and stay fixed for the whole walk.
    BodyReader(const uint8_t* body, size_t length, int version) : body_(body), length_(length), version_(version) {
        LeafRecordSizes(version, viewBytes_, paneBytes_);
    }
    bool broken = false;

    // Reads the record at pos, then its children. A failure sets broken and unwinds the whole
    // recursion with null results. The factory runs as leaves are met, so it may already have seen
    // leaves of a tree that is discarded later.
    std::unique_ptr<PaneNode> Read(PaneNode* parent, int64_t pos, int depth,
                                   const std::function<void(PaneNode&)>& factory) {
        if (broken) return nullptr;
        // A node record takes 20 bytes, so pos may be at most length_ - 20. The insert stands
        // last, after the range tests, and fails for a position already visited, which rejects two
        // links to the same record.
        if (depth > kMaxTreeDepth || pos < 0 || pos + 20 > static_cast<int64_t>(length_) || !seen_.insert(pos).second) {
            broken = true;
            return nullptr;
        }
        PAGE_NODE_RECORD rec;
        std::memcpy(&rec, body_ + pos, sizeof rec);
        auto node = std::make_unique<PaneNode>();
        node->parent = parent;
        // The rectangle is cut from the parent's, so it must be set before the children are read.
        Place(*node, *parent, rec);
        if (rec.leaf == 0) {
            for (int32_t child : {rec.firstChild, rec.secondChild}) {
                if (child == 0) continue;
                // A child must start behind its parent's record: for a parent at 40 the lowest
                // accepted position is 60. Position 0 belongs to the top record, which leaves 0
                // free to mean no child.
                if (child < pos + 20) {
                    broken = true;
                    return nullptr;
                }
                auto c = Read(node.get(), child, depth + 1, factory);
                if (broken) return nullptr;
                (child == rec.firstChild && !node->first ? node->first : node->second) = std::move(c);
            }
            return node;
        }
        const int64_t viewPos = pos + 20;
        const int64_t panePos = viewPos + static_cast<int64_t>(viewBytes_);
        // The view record and the pane data lie back to back, so testing the end of the second
        // covers both.
        if (panePos + static_cast<int64_t>(paneBytes_) > static_cast<int64_t>(length_)) {
            broken = true;
            return nullptr;
        }
        node->leaf = true;
        VIEW_ATTR_15 attr(VIEW_ATTR_15::Zero{});
        UpgradeViewRecord(version_, body_ + viewPos, attr);
        if (!GetNameRecord(attr.contract.ToStk())) attr.contract = StkRaw{0, 0, 0};
        auto data = std::make_unique<MVCDATA_17>(MVCDATA_17::Zero{});
        UpgradePaneData(version_, body_ + panePos, *data);
        switch (attr.kind) {
        case kViewTrend:
        case kViewKLine:
        case kViewF10:
            std::memset(attr.tabBlocks, 0, sizeof attr.tabBlocks);
            break;
        case kViewBoard:
            // The view record's tab list replaces the one in the pane data. The loop has its own
            // kMaxTabs bound because tabCount is not checked here.
            data->tabCount = attr.tabCount;
            for (int i = 0; i < attr.tabCount && i < kMaxTabs; ++i) data->tabIds[i] = static_cast<int16_t>(attr.tabBlocks[i]);
            break;
        default:
            break;
        }
        // A leaf of an unknown kind stays in the tree as an empty pane: attr remains zeroed and
        // paneData null. The factory is still called for it.
        if (IsKnownViewKind(attr.kind)) {
            node->attr = attr;
            node->linked = data->linkFlag != 0;
            node->paneData = std::move(data);
        }
        // The node knows its parent here, but the parent takes ownership only after Read returns,
        // so a factory cannot reach this leaf by walking down from the root.
        if (factory) factory(*node);
        return node;
    }

    // Cuts the node's rectangle out of the parent's. A parent at left 0 with width 1000 and a
    // share of 0.3 gives width 300, placed at 0 for kind 1 and at 700 for kind 2; kinds 3 and 4 do
    // the same with the height. Any other kind returns early and leaves placement, share and
    // rectangle at zero.
    static void Place(PaneNode& node, const PaneNode& parent, const PAGE_NODE_RECORD& rec) {
        if (rec.splitKind < 1 || rec.splitKind > 4) return;
        float s = rec.share;
        // NaN would slip through both comparisons below, so it is replaced before the clamp.
        if (!std::isfinite(s)) s = 0.5f;
        if (s < 0.0f) s = 0.0f;
        if (s > 1.0f) s = 1.0f;
        const PaneRect& p = parent.rect;
        node.splitKind = rec.splitKind;
        node.share = s;
        switch (rec.splitKind) {
        case 1:
        case 2:
            node.rect.width = RoundHalf(static_cast<double>(p.width) * s);
            node.rect.height = p.height;
            node.rect.left = rec.splitKind == 1 ? p.left : p.left + p.width - node.rect.width;
            node.rect.top = p.top;
            break;
        default:
            node.rect.width = p.width;
            node.rect.height = RoundHalf(static_cast<double>(p.height) * s);
            node.rect.left = p.left;
            node.rect.top = rec.splitKind == 3 ? p.top : p.top + p.height - node.rect.height;
            break;
        }
    }

private:
    const uint8_t* body_;
    size_t length_;
    int version_;
    size_t viewBytes_ = 0;
    size_t paneBytes_ = 0;
    // Start positions of the records read so far, shared by the whole walk.
    std::set<int64_t> seen_;
};

}  // namespace

// Looks at the header alone, without checking magic or body length. The buffer starts zeroed, so a
// missing or short file gives an empty title.
std::string PageFileTitle(const std::string& path) {
    char title[64] = {};
    if (FILE* f = win::dos_fopen(path.c_str(), "rb")) {
        PAGE_FILE_HEADER h;
        if (std::fread(&h, sizeof h, 1, f) == 1) {
            std::memcpy(title, h.title, sizeof title);
            GbkTerminateField(title, sizeof title);
        }
        std::fclose(f);
    }
    return title;
}

// A broken file may be moved aside only when it lies in the user folder or ..\cfg\ itself.
bool InPageFolders(const std::string& path) {
    // What follows the folder prefix must be a bare file name: "..\cfg\zqpage3.ppg" leaves
    // "zqpage3.ppg" and passes, while "..\cfg\sub\a.ppg" leaves a separator and fails.
    std::string rest;
    const std::string user = ConfigureMgr::GetUserFolder();
    if (!user.empty() && StartsWithNoCase(path, user)) rest = path.substr(user.size());
    else if (StartsWithNoCase(path, "..\\cfg\\")) rest = path.substr(7);
    else return false;
    if (rest.empty() || rest == "." || rest == "..") return false;
    return rest.find('\\') == std::string::npos && rest.find('/') == std::string::npos;
}

bool MoveBrokenPageAside(const std::string& path) {
    if (!InPageFolders(path)) return false;
    const std::string bad = path + ".bad";
    // MoveFileA does not replace an existing target, so an earlier .bad file has to go first.
    win::DeleteFileA(bad.c_str());
    win::MoveFileA(path.c_str(), bad.c_str());
    return true;
}

// The magic has no terminator, hence the memcmp over exactly 8 bytes. Version 7 is formatted as
// "zqpage07"; the ninth byte of m holds the terminator snprintf adds.
int PageFileVersion(const char magic[8]) {
    for (int v : kVersions) {
        char m[9];
        std::snprintf(m, sizeof m, "zqpage%02d", v);
        if (std::memcmp(magic, m, 8) == 0) return v;
    }
    return 0;
}

namespace {

// Both child positions go out as 0, meaning none; AppendChildren patches them once they are known.
void AppendRecord(std::string& out, const PaneNode& node) {
    PAGE_NODE_RECORD rec{0, 0, node.leaf ? 1 : 0, node.splitKind, node.share};
    out.append(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// Writes view record, then pane data, the order in which Read looks for them. The leaf's own
// paneData is brought up to date in place, so saving also changes the tree in memory.
void AppendPayload(std::string& out, PaneNode& leaf) {
    PageModel::StorePaneData(leaf);
    VIEW_ATTR_FILE_VERSION_17 stored;
    stored.Pack(leaf.attr);
    out.append(reinterpret_cast<const char*>(&stored), sizeof stored);
    // An empty pane still gets a default record, so its payload has the full size that Read's
    // length test demands.
    MVCDATA_17 fresh;
    MVCDATA_17& data = leaf.paneData ? *leaf.paneData : fresh;
    data.StoreBlockIdentities();
    data.SyncOverlayTexts(true);
    out.append(reinterpret_cast<const char*>(&data), sizeof data);
}

// recordOffset counts from the start of the file, stored positions from the start of the body, 76
// bytes later. For a split node on top, at offset 76, the first child lands at 96 and is stored as
// 20. The second child's position is known only once the first subtree is written.
void AppendChildren(std::string& out, PaneNode& node, size_t recordOffset) {
    PaneNode* children[2] = {node.first.get(), node.second.get()};
    for (int k = 0; k < 2; ++k) {
        PaneNode* child = children[k];
        if (!child) continue;
        const size_t childOffset = out.size();
        const int32_t pos = static_cast<int32_t>(childOffset - sizeof(PAGE_FILE_HEADER));
        // Indexes into out anew each time, since appending may move its storage. The first child's
        // position is at byte 0 of the record, the second's at byte 4.
        std::memcpy(&out[recordOffset + 4 * k], &pos, 4);
        AppendRecord(out, *child);
        if (child->leaf) AppendPayload(out, *child);
        else AppendChildren(out, *child, childOffset);
    }
}

bool PagefileFileExists(const std::string& path) {
    return win::GetFileAttributesA(path.c_str()) != win::INVALID_FILE_ATTRIBUTES;
}

// Goes depth first, first child before second; LoadPageFile makes the front pane of this order the
// active one.
void CollectPanes(PaneNode* node, std::vector<PaneNode*>& out) {
    if (!node) return;
    if (node->leaf) out.push_back(node);
    CollectPanes(node->first.get(), out);
    CollectPanes(node->second.get(), out);
}

}  // namespace

// Pane rectangles are derived from this one during loading, so a different work area has to be set
// before LoadPageFile.
PageModel::PageModel() { root.rect = PaneRect{0, 0, 1000, 800}; }
PageModel::~PageModel() = default;

std::vector<PaneNode*> PageModel::Panes() {
    std::vector<PaneNode*> out;
    CollectPanes(root.first.get(), out);
    return out;
}

// The folded text is searched for anywhere in the path, not just at its start.
bool PageModel::IsProtectedPath(const std::string& path) {
    if (path == "Default" || GbkEqualsNoCase(path, "..\\Cfg\\Default.ppg")) return true;
    std::string folded = path;
    GbkLowerAscii(folded.data());
    return folded.find("..\\cfg\\zqpage") != std::string::npos;
}

// Puts one board pane over the whole work area. pagePath becomes "Default", which IsProtectedPath
// refuses, so an in-place save after a failed load cannot overwrite the file that failed.
void PageModel::BuildDefaultLayout() {
    pagePath = "Default";
    root.first.reset();
    root.second.reset();
    auto node = std::make_unique<PaneNode>();
    node->parent = &root;
    node->leaf = true;
    node->splitKind = 1;
    node->share = 1.0f;
    node->rect = root.rect;
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewBoard, a);
    node->attr = a;
    node->paneData = std::make_unique<MVCDATA_17>();
    MVCDATA_17& d = *node->paneData;
    d.tabCount = a.tabCount;
    d.currentBlock = a.currentBlock;
    for (int i = 0; i < a.tabCount && i < kMaxTabs; ++i) d.tabIds[i] = static_cast<int16_t>(a.tabBlocks[i]);
    d.columnCount = a.columnCount;
    d.fixedColumns = a.fixedColumns;
    d.sortField = a.sortField;
    std::memcpy(d.columnFields, a.columnFields, sizeof d.columnFields);
    root.first = std::move(node);
    // Unlike in Read, the pane is already attached to the root when the factory gets it.
    if (viewFactory) viewFactory(*root.first);
    activePane = root.first.get();
}

// The old tree is destroyed before the file is opened, so pointers to its nodes are invalid
// whatever the result.
PageLoadResult PageModel::LoadPageFile(const std::string& path) {
    pagePath = path;
    root.first.reset();
    root.second.reset();
    activePane = nullptr;
    FILE* f = win::dos_fopen(path.c_str(), "rb");
    if (!f) {
        BuildDefaultLayout();
        return PageLoadResult::Missing;
    }
    bool broken = false;
    PageLoadResult result = PageLoadResult::Loaded;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    PAGE_FILE_HEADER header;
    int version = 0;
    // A header without a body counts as broken, because Read needs at least the top record.
    if (size <= static_cast<long>(sizeof header) || std::fread(&header, sizeof header, 1, f) != 1) {
        broken = true;
    } else if ((version = VersionOfMagic(header.magic)) == 0) {
        // The magic is judged before the length, so a file in an unknown format is not taken for a
        // damaged one and renamed.
        result = PageLoadResult::UnknownMagic;
    } else if (header.bodyLength < 0 || static_cast<long>(header.bodyLength) + 76 != size) {
        // Header and body must make up the file exactly: a bodyLength of 500 needs a size of 576,
        // so cut and extended files both fail.
        broken = true;
    } else {
        const size_t length = static_cast<size_t>(header.bodyLength);
        auto* body = static_cast<uint8_t*>(GuardedAllocBytes(length));
        if (!body) {
            result = PageLoadResult::NoMemory;
        } else {
            if (std::fread(body, 1, length, f) != length) {
                broken = true;
            } else {
                BodyReader reader(body, length, version);
                auto top = reader.Read(&root, 0, 0, viewFactory);
                if (reader.broken) broken = true;
                else root.first = std::move(top);
            }
            GuardedFree(body);
        }
    }
    // Closed before the move below, since Windows normally refuses to rename a file that is still
    // open.
    std::fclose(f);
    if (broken) {
        root.first.reset();
        if (MoveBrokenPageAside(path)) {
            result = PageLoadResult::BrokenMoved;
        } else {
            result = PageLoadResult::BrokenKept;
        }
    }
    if (result != PageLoadResult::Loaded) {
        BuildDefaultLayout();
        return result;
    }
    std::vector<PaneNode*> panes = Panes();
    activePane = panes.empty() ? nullptr : panes.front();
    return result;
}

// Refreshes the pane data from the attributes and, if there is a source, from the view. Without a
// source, fields that only the view knows keep their earlier values, so what was loaded survives a
// save.
void PageModel::StorePaneData(PaneNode& leaf) {
    if (!leaf.paneData) return;
    MVCDATA_17& d = *leaf.paneData;
    VIEW_ATTR_15& a = leaf.attr;
    PaneDataSource* src = leaf.source;
    switch (a.kind) {
    case kViewTrend:
        d.trendPaneCount = a.paneCount;
        if (src) d.infoPanelShown = src->InfoPanelVisible() ? 1 : 0;
        d.property = a.property;
        break;
    case kViewKLine: {
        d.currentBlock = a.currentBlock;
        const int n = a.paneCount;
        d.klinePaneCount = n;
        for (int i = 0; i < kMaxChartPanes && i < n; ++i) {
            std::memcpy(d.indicators[i], a.paneIndicators[i], 16);
            if (!src) continue;
            int lines = src->RefLineCount(i);
            int j = 0;
            for (; j < 16 && j < lines; ++j) d.refLines[i][j] = src->RefLine(i, j);
            // The first unused slot ends the list with 0xFF in bytes 8 to 15: three lines put the
            // mark in slot 3. Sixteen lines fill the array and leave no mark.
            if (j < 16) std::memset(d.refLines[i][j].bytes + 8, 0xFF, 8);
        }
        if (src) {
            for (int i = 0; i < 5 && i < n; ++i) d.paneShares[i] = src->PaneRatio(i);
            const auto overlays = src->Overlays();
            size_t k = 0;
            for (; k < overlays.size() && k < 8; ++k) d.overlays[k] = StkRaw::From(overlays[k].contract);
            // The overlays follow the same rule, with 8 slots and a terminator only when one is
            // free.
            if (k < 8) d.overlays[k] = StkRaw::Terminator();
            const auto mains = src->MainPaneIndicators();
            size_t m = 0;
            for (; m < mains.size() && m < 8; ++m) {
                // Zeroing first keeps the tail of a longer earlier name out of the file.
                std::memset(d.mainIndicators[m], 0, 16);
                GbkCopyTruncated(d.mainIndicators[m], 16, mains[m].c_str());
            }
            if (m < 8) d.mainIndicators[m][0] = 0;
            d.overlayWithoutIndicator = !overlays.empty() && !overlays[0].hasIndicator ? 1 : 0;
            d.overlayByte = overlays.empty() ? 1 : overlays[0].byteSetting;
            d.overlaySetting = overlays.empty() ? 0 : overlays[0].intSetting;
            d.infoPanelShown = src->InfoPanelVisible() ? 1 : 0;
        }
        d.property = a.property;
        break;
    }
    case kViewBoard: {
        if (src) a.kindParam = src->BoardTopRow(a.kindParam);
        // The loop and the memcpy below use tabCount and columnCount without bounds of their own,
        // so the clamp has to come first.
        ClampViewAttr(a);
        d.tabCount = a.tabCount;
        for (int i = 0; i < a.tabCount; ++i) d.tabIds[i] = static_cast<int16_t>(a.tabBlocks[i]);
        d.currentBlock = a.currentBlock;
        d.columnCount = a.columnCount;
        std::memcpy(d.columnFields, a.columnFields, static_cast<size_t>(a.columnCount));
        d.sortField = a.sortField;
        d.fixedColumns = a.fixedColumns;
        break;
    }
    default:
        break;
    }
    d.linkFlag = leaf.linked ? 1 : 0;
}

// The header's space is reserved first and its length field, at offset 72 after 8 bytes of magic
// and 64 of title, is filled in last, when the size is known. All 64 title bytes are copied, so
// the caller must supply that many.
std::string PageModel::BuildPageBytes(const char title[64]) {
    std::string out(sizeof(PAGE_FILE_HEADER), '\0');
    std::memcpy(&out[0], "zqpage17", 8);
    std::memcpy(&out[8], title, 64);
    PaneNode* top = root.first.get();
    if (top) {
        AppendRecord(out, *top);
        if (top->leaf) AppendPayload(out, *top);
        else AppendChildren(out, *top, sizeof(PAGE_FILE_HEADER));
    }
    const int32_t body = static_cast<int32_t>(out.size() - sizeof(PAGE_FILE_HEADER));
    std::memcpy(&out[72], &body, 4);
    return out;
}

bool PageModel::WriteFile(const std::string& path, const char title[64]) {
    // A file without a top record would be refused on loading, so an empty tree is not written.
    if (!root.first) return false;
    const std::string bytes = BuildPageBytes(title);
    return plat::AtomicWriteFile(path.c_str(), bytes);
}

// Modes 0 and 2 write in place when pagePath is set; a protected path then returns false without
// asking for a title. With an empty pagePath, mode 0 goes on to the save-as steps that mode 1
// always takes.
bool PageModel::SavePage(int mode) {
    if ((mode == 0 || mode == 2) && !pagePath.empty()) {
        if (IsProtectedPath(pagePath)) return false;
        // An in-place save carries over the title of the file it replaces.
        char title[64] = {};
        if (FILE* f = win::dos_fopen(pagePath.c_str(), "rb")) {
            PAGE_FILE_HEADER h;
            if (std::fread(&h, sizeof h, 1, f) == 1) {
                std::memcpy(title, h.title, 64);
                GbkTerminateField(title, 64);
            }
            std::fclose(f);
        }
        return WriteFile(pagePath, title);
    }
    if (mode == 2) return false;
    if (!pageList) return false;

    char title[64] = {};
    if (!pageList->AskTitle(title)) return false;
    GbkTerminateField(title, 64);
    if (pageList->Count() >= kMaxPageList) {
        win::MessageBoxA(nullptr, kPageLimitText, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
        return false;
    }
    // A title already in the list reuses that entry's file. A new one takes the first free name
    // from zqpage0.ppg to zqpage63.ppg.
    int position = pageList->FindByTitle(title);
    std::string path;
    bool isNew = position < 0;
    if (!isNew) {
        path = pageList->PathAt(position);
    } else {
        const std::string user = ConfigureMgr::GetUserFolder();
        for (int n = 0; n < kMaxUserPages && path.empty(); ++n) {
            char name[300];
            // No separator is inserted, so the folder string must end with one.
            std::snprintf(name, sizeof name, "%szqpage%d.ppg", user.c_str(), n);
            if (!PagefileFileExists(name)) path = name;
        }
        if (path.empty()) {
            win::MessageBoxA(nullptr, kPageLimitText, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
            return false;
        }
        // Taken before Append raises the count: with 5 pages the new one is at position 5, and the
        // menu receives 6.
        position = pageList->Count();
    }
    if (IsProtectedPath(path) || !WriteFile(path, title)) {
        win::MessageBoxA(nullptr, kPageSaveFailedText, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
        return false;
    }
    // Set only after the write succeeded, so a failed save-as leaves the page tied to its old
    // path.
    pagePath = path;
    if (isNew) pageList->Append(title, path);
    bool indexed = pageList->SavePageIndex();
    // The call stands before && so that it runs even if the index failed. The page itself is
    // already on disk, so a failure here shows the message but still returns true.
    indexed = pageList->WriteLastPage(path) && indexed;
    if (!indexed) win::MessageBoxA(nullptr, kPageSaveFailedText, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
    pageList->ReloadAndBuildMenu(position + 1);
    return true;
}
