/*
 * Builds the global table of contract blocks and the groups that list them, and writes the groups
 * backed by an ini file to disk again. A rebuild empties the table, lets the hook and the
 * user-market manager add their blocks, then reads the market block files, the system ini and the
 * user ini, and refreshes the user-market blocks last. A block's id is its slot in g_Blocks, and
 * groups refer to blocks by id. Members hold indices into the loaded markets, so the markets must
 * exist before codes are resolved. Ini members and sections that find no place in the table are
 * kept as text for the next save.
 */
#include "marketdata/blocks.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "marketdata/datacenter.h"
#include "marketdata/dataio.h"
#include "marketdata/usermarket.h"
#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "win/profile.h"

// Slot i holds the block with id i. Slots below g_BlockCount have been handed out before, but only
// those with inUse set are live, so every walk over the table tests that flag.
BLOCK g_Blocks[kMaxBlocks];
int g_BlockCount = 0;
BLOCKGROUP g_BlockGroups[kMaxBlockGroups];
int g_BlockGroupCount = 0;

namespace {

// Empty until SetDeliverableBlocksHook is called; ReloadAllBlocks skips it while it is empty.
DeliverableBlocksHook g_deliverableHook;

constexpr int kInitialMemberCapacity = 16;  // a block's array starts here and doubles
constexpr uint32_t kMaxBlockFileBytes = 64u << 20;

// ---- small helpers -------------------------------------------------------------------------

void CopyCut(char* field, size_t width, std::string_view text) {
    // One byte of the field is left for the terminator, so width must be at least 1. The rest is
    // zeroed, so that a shorter text leaves nothing of the former one behind.
    const size_t n = GbkCutLength(text, width - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, width - n);
}

// Cuts by the same GbkCutLength as CopyCut, which lets SectionOf and IdentityOf test whether a
// fixed field still holds the cut form of a longer name.
std::string CutText(std::string_view text, size_t maxBytes) {
    return std::string(text.substr(0, GbkCutLength(text, maxBytes)));
}

// A field that fills its whole width has no terminator, so the length is bounded by the width.
std::string FieldString(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Little-endian: the bytes B8 0B give 3000. The casts to uint8_t stop bytes from 80 up being
// sign-extended into the high half. The caller checks that both bytes are inside the buffer.
uint16_t Get16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}

bool FileExists(const char* path) { return AccessPath(path, 0) == 0; }

// Leaves id, members and memberCapacity alone, so a reused slot keeps its array. ClearBlocks frees
// the array itself before it calls this.
void ResetBlock(BLOCK& b) {
    std::memset(b.title, 0, sizeof b.title);
    b.groupIndex = 0;
    b.firstMarket = 0;
    b.firstCategory = 0;
    b.position = 0;
    b.inUse = 0;
    b.enabled = 0;
    b.type = 0;
    b.memberCount = 0;
    b.value = 0;
    std::memset(b.identity, 0, sizeof b.identity);
    b.aliases.clear();
    b.description.clear();
    b.keepTitle = 0;
    b.sectionName.clear();
    b.fileIdentity.clear();
    b.keptMembers.clear();
}

void ResetGroup(BLOCKGROUP& g) {
    std::memset(g.name, 0, sizeof g.name);
    std::memset(g.iniPath, 0, sizeof g.iniPath);
    g.kind = 0;
    g.typeId = 0;
    g.groupIndex = 0;
    g.blockCount = 0;
    std::memset(g.blockIds, 0, sizeof g.blockIds);
    g.keptSections.clear();
    g.unreadable = false;
}

// The group's index is its slot in g_BlockGroups. Null means the table is full, and nothing has
// changed then.
BLOCKGROUP* NewGroup(int32_t kind, std::string_view name) {
    if (g_BlockGroupCount >= kMaxBlockGroups) return nullptr;
    BLOCKGROUP& g = g_BlockGroups[g_BlockGroupCount];
    ResetGroup(g);
    g.kind = kind;
    g.groupIndex = static_cast<uint16_t>(g_BlockGroupCount);
    CopyCut(g.name, sizeof g.name, name);
    ++g_BlockGroupCount;
    return &g;
}

// Lists a block in its group at the next position.
void ListInGroup(BLOCKGROUP& g, BLOCK& b) {
    // There is no bounds test here: callers check blockCount against kMaxBlocks first. The
    // position is the index in blockIds, so the first block listed gets 0.
    b.groupIndex = g.groupIndex;
    b.position = g.blockCount;
    g.blockIds[g.blockCount++] = b.id;
}

// A member that finds no room, or whose array cannot grow, is dropped without a signal. The order
// field records the member's index at the time it was added.
void AppendMember(BLOCK& b, const STKPTR& stk) {
    if (b.memberCount >= kMaxBlockMembers || !ReserveBlockMembers(b, b.memberCount + 1)) return;
    BLKSTKPTR& m = b.members[b.memberCount];
    std::memset(&m, 0, sizeof m);
    m.marketIndex = stk.marketIndex;
    m.categoryIndex = stk.categoryIndex;
    m.contractIndex = stk.contractIndex;
    m.order = b.memberCount;
    ++b.memberCount;
}

// Replaces the member list; a null or empty list leaves the block empty. The array is sized once
// up front, and should that fail, AppendMember tries again for each member and drops those it
// cannot store.
void CopyMembers(BLOCK& b, const STKPTR* members, int count) {
    b.memberCount = 0;
    if (!members || count <= 0) return;
    const int n = count > kMaxBlockMembers ? kMaxBlockMembers : count;
    ReserveBlockMembers(b, n);
    for (int i = 0; i < n; ++i) AppendMember(b, members[i]);
}

// ---- market blocks of ..\cfg\Block\ --------------------------------------------------------

struct IndexEntry {
    uint8_t typeId;
    // Names the block's member file and also forms its identity, "Special_" followed by the
    // number.
    uint32_t number;
    std::string name;
};

// The file is a 7-byte header with a 16-bit count at offset 5, then 23-byte records: a two-byte
// market id and a 21-byte code. A file of 467 bytes holds (467 - 7) / 23 = 20 records, so a count
// of 500 in its header is lowered to 20.
void ReadMarketMembers(BLOCK& b, uint32_t number) {
    char path[64];
    std::snprintf(path, sizeof path, kBlockMemberFileFormat, number);
    std::string file;
    if (!ReadWholeFile(path, file, kMaxBlockFileBytes) || file.size() < 7) return;
    // The count is bounded by the records the file really holds; a short last record ends it.
    uint64_t count = Get16(file, 5);
    const uint64_t present = (file.size() - 7) / 23;
    if (count > present) count = present;
    for (uint64_t i = 0; i < count && b.memberCount < kMaxBlockMembers; ++i) {
        const size_t at = 7 + static_cast<size_t>(i) * 23;
        char code[21];
        std::memcpy(code, file.data() + at + 2, sizeof code);
        GbkTerminateField(code, sizeof code);
        TMarketData* m = FindMarketById(Get16(file, at));
        const IDS* ids = m ? FindContractInMarket(code, m) : nullptr;
        // A code no loaded market knows is left out and not kept as text, since a market block
        // group has no ini path and is not saved.
        if (ids) AppendMember(b, STKPTR(ids));
    }
}

// Copies index weights into the finance records of the members, not into the block. The file gives
// percent: "2.5" is stored as 0.025, and a contract with no entry reads as empty text and gets 0.
void FillIndexWeights(const BLOCK& b) {
    // Without the file the weights stay as they are; going on would set each of them to 0.
    if (!FileExists(kIndexWeightFile)) return;
    for (unsigned i = 0; i < b.memberCount; ++i) {
        const BLKSTKPTR& mem = b.members[i];
        TMarketData* m = FindMarket(mem.marketIndex);
        if (!m || !m->financeData) continue;
        FINANCEDATA* fin = m->GetFinance(mem.contractIndex);
        const IDS* ids = m->GetIds(mem.contractIndex);
        if (!fin || !ids) continue;
        // One byte more than the code field, so the key is terminated even when the code fills its
        // field.
        char code[sizeof ids->code + 1] = {};
        std::memcpy(code, ids->code, sizeof ids->code);
        char value[64] = {};
        win::GetPrivateProfileStringA("WEIGHT", code, "", value, sizeof value, kIndexWeightFile);
        fin->indexWeight = static_cast<float>(std::atof(value) * 0.01);
    }
}

// Works in two passes: the type list and its index files are first gathered into entries, then
// groups and blocks are made from them. A type whose index is missing or empty therefore gets no
// group.
void LoadMarketBlockGroups() {
    std::string types;
    if (!ReadWholeFile(kBlockTypeFile, types, kMaxBlockFileBytes) || types.size() <= 4) return;
    std::map<uint8_t, std::string> typeNames;
    std::vector<IndexEntry> entries;
    // After a 4-byte header come 37-byte entries, one byte of type id and 36 of name. A partial
    // last entry is ignored: 100 bytes give (100 - 4) / 37 = 2 types.
    const size_t typeCount = (types.size() - 4) / 37;
    // Each type once: a damaged list that repeats its types (a file of megabytes) reads each
    // type's index a single time, so the cost stays linear in the file's size.
    bool typeSeen[256] = {};
    for (size_t t = 0; t < typeCount; ++t) {
        const size_t at = 4 + t * 37;
        const uint8_t typeId = static_cast<uint8_t>(types[at]);
        if (typeSeen[typeId]) continue;
        typeSeen[typeId] = true;
        char name[36];
        std::memcpy(name, types.data() + at + 1, sizeof name);
        GbkTerminateField(name, sizeof name);
        typeNames.emplace(typeId, name);

        char path[64];
        std::snprintf(path, sizeof path, kBlockIndexFileFormat, static_cast<unsigned>(typeId));
        std::string index;
        // The header takes 9 bytes and holds the entry count at offset 5, so a shorter file cannot
        // be read. Its type is then skipped and the others go on.
        if (!ReadWholeFile(path, index, kMaxBlockFileBytes) || index.size() < 9) continue;
        uint64_t count = Get32(index, 5);
        // As with the members, the count is limited to the 25-byte entries really present, which
        // keeps the reads below inside the buffer.
        const uint64_t present = (index.size() - 9) / 25;
        if (count > present) count = present;
        for (uint64_t i = 0; i < count; ++i) {
            const size_t e = 9 + static_cast<size_t>(i) * 25;
            char blockName[17];
            std::memcpy(blockName, index.data() + e + 4, sizeof blockName);
            GbkTerminateField(blockName, sizeof blockName);
            entries.push_back({typeId, Get32(index, e), blockName});
        }
    }

    for (const IndexEntry& entry : entries) {
        BLOCKGROUP* group = FindMarketBlockGroup(entry.typeId);
        if (!group) {
            group = NewGroup(kGroupMarket, typeNames[entry.typeId] + "板块");
            if (!group) continue;
            group->typeId = entry.typeId;
            // The first block of a market group is a heading without members, its title marked
            // with "^". It takes position 0, so the blocks read from the file start at 1. If no
            // record is free, the group goes without a heading.
            if (BLOCK* heading = AllocBlock()) {
                heading->type = kBlockSystem;
                CopyCut(heading->title, sizeof heading->title, std::string("^") + group->name);
                ListInGroup(*group, *heading);
            }
        }
        // ListInGroup does not check for room, so a full group has to be skipped here, before a
        // block is taken from the table.
        if (group->blockCount >= kMaxBlocks) continue;
        BLOCK* b = AllocBlock();
        if (!b) continue;
        b->type = kBlockMarketFile;
        CopyCut(b->title, sizeof b->title, entry.name);
        char identity[32];
        std::snprintf(identity, sizeof identity, "Special_%u", entry.number);
        CopyCut(b->identity, sizeof b->identity, identity);
        ListInGroup(*group, *b);
        ReadMarketMembers(*b, entry.number);
        // The weights are filled only after ReadMarketMembers, because they are looked up member
        // by member.
        if (std::strcmp(b->title, "沪深300") == 0) FillIndexWeights(*b);
    }
}

// ---- blocks.ini ------------------------------------------------------------------------------

std::string TrimBlank(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Takes off one pair of equal quotes, as in "abc" or 'abc'. A lone quote or two different ones
// stay part of the value.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// The sections of a blocks.ini in file order, duplicates included (the profile functions see
// only the first of two sections of one name, and a rewrite would lose the second). Lines
// are read as the profile functions read them: blank lines and ";" comments skipped, "key=value"
// with both sides trimmed, other lines trimmed; lines before the first section belong to none.
struct IniSection {
    std::string name;
    std::vector<std::string> lines;
};

// False when the file exists but cannot be read; a missing file gives no sections. `bytes`
// receives the file.
bool ReadIniSections(const char* path, std::vector<IniSection>& out, std::string& bytes) {
    out.clear();
    bytes.clear();
    if (!ReadWholeFile(path, bytes, kMaxBlockFileBytes)) return !FileExists(path);
    size_t i = 0;
    while (i < bytes.size()) {
        size_t nl = bytes.find('\n', i);
        if (nl == std::string::npos) nl = bytes.size();
        std::string raw = bytes.substr(i, nl - i);
        i = nl + 1;
        // Only a CR directly before the LF is removed; a lone CR does not end a line here.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = TrimBlank(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']', 1);
            // A header without a closing bracket takes the rest of the line as its name.
            out.push_back({TrimBlank(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            continue;
        }
        if (out.empty()) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            out.back().lines.push_back(line);
        } else {
            const std::string key = TrimBlank(std::string_view(line).substr(0, eq));
            // A line such as "=abc" has no key and is dropped; a line without "=" was kept above,
            // because the old format lists members that way.
            if (key.empty()) continue;
            out.back().lines.push_back(key + "=" + TrimBlank(std::string_view(line).substr(eq + 1)));
        }
    }
    return true;
}

// [FileInfo] Version as GetPrivateProfileInt reads it: 0 when missing or empty.
long IniVersion(const std::vector<IniSection>& sections) {
    for (const IniSection& s : sections) {
        if (!GbkEqualsNoCase(s.name, "FileInfo")) continue;
        for (const std::string& line : s.lines) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos || !GbkEqualsNoCase(std::string_view(line).substr(0, eq), "Version")) continue;
            // ReadIniSections has already trimmed both sides of the "=", so the number starts
            // right after it. Text that is no number gives 0, which selects the old format.
            return std::atol(line.c_str() + eq + 1);
        }
        return 0;  // the first [FileInfo] counts
    }
    return 0;
}

// A section name folded as GbkEqualsNoCase compares names.
std::string BlocksFoldedName(const std::string& name) {
    std::string k = name;
    GbkLowerAscii(k.data());
    return k;
}

// How often each folded section name occurs in the file.
std::map<std::string, int> BlocksSectionCounts(const std::vector<IniSection>& sections) {
    std::map<std::string, int> counts;
    for (const IniSection& s : sections) ++counts[BlocksFoldedName(s.name)];
    return counts;
}

// The file with an "Identity=<value>" line added to each named section (the first of its
// name), where WritePrivateProfileString adds a key: after the section's last entry line, or
// after its header. Lines end at CR LF, LF or a lone CR; new lines take the file's first line
// end.
std::string BlocksIniWithIdentities(const std::string& bytes, const std::map<std::string, std::string>& identities) {
    // Each line keeps its own line end, so lines that are not touched are written back byte for
    // byte.
    struct Piece {
        std::string text, eol;
    };
    std::vector<Piece> lines;
    std::string eol;
    for (size_t i = 0; i < bytes.size();) {
        size_t end = bytes.find_first_of("\r\n", i);
        Piece l;
        if (end == std::string::npos) {
            l.text = bytes.substr(i);
            i = bytes.size();
        } else {
            size_t next = end + 1;
            // CR LF counts as one line end; taken apart, it would add an empty line between every
            // two lines.
            if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
            l.text = bytes.substr(i, end - i);
            l.eol = bytes.substr(end, next - end);
            if (eol.empty()) eol = l.eol;
            i = next;
        }
        lines.push_back(std::move(l));
    }
    if (eol.empty()) eol = "\r\n";
    // Where each wanted section's identity goes, found as the profile functions find sections.
    std::map<size_t, std::string> inserts;  // line index -> identity line to insert before it
    // Set once a name has had its turn, so a later section of the same name gets nothing.
    std::map<std::string, bool> done;
    std::string current;
    bool wanted = false;
    // The index of the line before which the identity will be inserted. It starts just after the
    // header and moves past each entry line.
    size_t at = 0;
    // Ends the section being scanned. It runs at each new header and once more after the loop,
    // without which the last section would get no identity.
    auto close = [&] {
        if (wanted) inserts[at] = "Identity=" + identities.at(current);
        wanted = false;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = TrimBlank(lines[i].text);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            close();
            const size_t c = line.find(']', 1);
            current = BlocksFoldedName(TrimBlank(std::string_view(line).substr(1, c == std::string::npos ? std::string::npos : c - 1)));
            wanted = identities.count(current) && !done[current];
            if (wanted) done[current] = true;
            at = i + 1;
            continue;
        }
        if (wanted) at = i + 1;
    }
    close();
    std::string out;
    // Runs one step past the last line, because an insertion at the very end has the index
    // lines.size().
    for (size_t i = 0; i <= lines.size(); ++i) {
        auto it = inserts.find(i);
        if (it != inserts.end()) {
            // If the file's last line has no line end, it gets one first; otherwise the identity
            // would be glued to it.
            if (!out.empty() && i > 0 && lines[i - 1].eol.empty()) out += eol;
            out += it->second + eol;
        }
        if (i < lines.size()) out += lines[i].text + lines[i].eol;
    }
    return out;
}

// A "key=value" line split; false for a line without "=".
bool SplitKeyLine(const std::string& line, std::string& key, std::string& value) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = TrimBlank(std::string_view(line).substr(0, eq));
    value = Unquote(TrimBlank(std::string_view(line).substr(eq + 1)));
    return true;
}

// "I<n>" with n from 1: n, else 0.
long MemberKeyNumber(const std::string& key) {
    if (key.size() < 2 || (key[0] != 'I' && key[0] != 'i')) return 0;
    long n = 0;
    for (size_t i = 1; i < key.size(); ++i) {
        // The limit on n keeps the next step within a 32-bit long: 100000000 * 10 + 9 still fits.
        // Any character that is not a digit makes the whole key count as no member key.
        if (!std::isdigit(static_cast<unsigned char>(key[i])) || n > 100000000) return 0;
        n = n * 10 + (key[i] - '0');
    }
    return n;
}

// The first two words of a text, split at blanks.
void TwoWords(const std::string& text, std::string& first, std::string& second) {
    first.clear();
    second.clear();
    size_t p = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (p < text.size() && blank(text[p])) ++p;
    while (p < text.size() && !blank(text[p])) first += text[p++];
    while (p < text.size() && blank(text[p])) ++p;
    while (p < text.size() && !blank(text[p])) second += text[p++];
}

// A member text: market short name, blank, code; or, when the first word names no market,
// the old form of two digits of a market index, two separators and the code from the fifth
// character on.
bool ResolveMemberText(const std::string& text, STKPTR& out) {
    std::string market, code;
    TwoWords(text, market, code);
    if (TMarketData* m = FindMarketByShortName(market.c_str())) {
        const IDS* ids = FindContractInMarket(code.c_str(), m);
        // Once the first word names a market, the text is in the current form. An unknown code
        // then fails at once and is not tried as the old form.
        if (!ids) return false;
        out = STKPTR(ids);
        return true;
    }
    if (text.size() < 5 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
        !std::isdigit(static_cast<unsigned char>(text[1])))
        return false;
    // For "12, IF01" the market index is 12 and the code is "IF01"; the two characters after the
    // digits are not checked.
    const unsigned index = static_cast<unsigned>((text[0] - '0') * 10 + (text[1] - '0'));
    const std::string oldCode = TrimBlank(std::string_view(text).substr(4));
    const IDS* ids = FindContractByCode(oldCode.c_str(), index);
    if (!ids) return false;
    out = STKPTR(ids);
    return true;
}

// Adds one member text to the block: resolved, or kept at its place.
void AddMemberText(BLOCK& b, const std::string& text) {
    STKPTR stk;
    if (ResolveMemberText(text, stk)) {
        AppendMember(b, stk);
    } else {
        // The slot is the number of members resolved so far. For texts A, X, B with only X
        // unknown, X is kept at slot 1, and SaveBlockGroup writes it between A and B again.
        b.keptMembers.push_back({b.memberCount, text});
    }
}

// The number filled in is the block's position in its group, so the fourth section of the user's
// file without an Identity gets "CustomBlk_3".
const char* DefaultIdentityFormat(uint8_t blockType) {
    return blockType == kBlockSystem ? "LocalSysBlk_%d" : "CustomBlk_%d";
}

// Starts the block of a section; null when no record is free.
BLOCK* NewIniBlock(BLOCKGROUP& g, uint8_t blockType, const std::string& section) {
    if (g.blockCount >= kMaxBlocks) return nullptr;
    BLOCK* b = AllocBlock();
    if (!b) return nullptr;
    b->type = blockType;
    CopyCut(b->title, sizeof b->title, section);
    // The title may be cut to its field, so the full section name is kept beside it for SectionOf
    // to save under.
    b->sectionName = section;
    ListInGroup(g, *b);
    return b;
}

void SetIniIdentity(BLOCK& b, const std::string& identity) {
    // The uncut identity is kept for the file, while lookups compare against the cut one in the
    // block.
    b.fileIdentity = identity;
    CopyCut(b.identity, sizeof b.identity, identity);
}

// The current format: [FileInfo] Version=1, then per section Identity and I1, I2 ...
void LoadBlocksIniCurrent(BLOCKGROUP& g, uint8_t blockType, const char* path, const std::vector<IniSection>& sections,
                          const std::string& bytes) {
    const std::map<std::string, int> counts = BlocksSectionCounts(sections);
    std::map<std::string, std::string> assigned;  // folded section name -> default identity
    for (const IniSection& s : sections) {
        const std::string& section = s.name;
        const std::vector<std::string>& lines = s.lines;
        if (GbkEqualsNoCase(section, "FileInfo")) continue;
        BLOCK* b = NewIniBlock(g, blockType, section);
        // With the table full the section is held back as text, and a later save of the group
        // writes it out after the blocks.
        if (!b) {
            g.keptSections.push_back({section, lines});
            continue;
        }
        // The first of duplicate keys counts, as the profile functions read them.
        bool hasIdentity = false;
        std::string identity;
        // Ordered by member number, not by place in the file, so I2 written above I1 still comes
        // second.
        std::map<long, std::string> members;
        for (const std::string& line : lines) {
            std::string key, value;
            if (!SplitKeyLine(line, key, value)) continue;
            if (GbkEqualsNoCase(key, "Identity")) {
                if (!hasIdentity) identity = value;
                hasIdentity = true;
            } else if (long n = MemberKeyNumber(key)) {
                members.emplace(n, value);
            }
        }
        if (!hasIdentity) {
            char def[32];
            std::snprintf(def, sizeof def, DefaultIdentityFormat(blockType), static_cast<int>(b->position));
            identity = def;
            // Written into the file (once, after the whole load); a section whose name occurs
            // twice would take it into the first one, so its default reaches the file with the
            // next save instead.
            const std::string folded = BlocksFoldedName(section);
            if (counts.at(folded) == 1) assigned[folded] = def;
        }
        SetIniIdentity(*b, identity);
        // Reading stops at the first number that is missing or empty: with I1, I2 and I4 the block
        // gets two members. SaveBlockGroup numbers without gaps for this reason.
        for (long n = 1;; ++n) {
            auto it = members.find(n);
            if (it == members.end() || it->second.empty()) break;
            if (b->memberCount >= kMaxBlockMembers) break;
            AddMemberText(*b, it->second);
        }
    }
    // A read-only file keeps its lines, as the profile functions leave it.
    if (!assigned.empty() && AccessPath(path, 2) == 0)
        plat::AtomicWriteFile(path, BlocksIniWithIdentities(bytes, assigned));
}

// The old format: no [FileInfo] Version; each section an optional Identity and one line per
// member.
void LoadBlocksIniOld(BLOCKGROUP& g, uint8_t blockType, const std::vector<IniSection>& sections) {
    for (const IniSection& s : sections) {
        const std::string& section = s.name;
        const std::vector<std::string>& lines = s.lines;
        // A [FileInfo] with Version 0 is the file's head, not a block.
        if (GbkEqualsNoCase(section, "FileInfo")) continue;
        bool hasIdentity = false;
        std::string identity;
        std::vector<std::string> texts;
        for (const std::string& line : lines) {
            std::string key, value;
            if (SplitKeyLine(line, key, value)) {
                if (GbkEqualsNoCase(key, "Identity")) {
                    if (!hasIdentity) identity = value;
                    hasIdentity = true;
                    continue;
                }
                // A line already in the current member form counts by its value.
                if (MemberKeyNumber(key)) {
                    // The key is dropped and the members keep the order of their lines, whatever
                    // their numbers were.
                    texts.push_back(value);
                    continue;
                }
            }
            // A line with "=" whose key is neither Identity nor a member key is taken whole as a
            // member text.
            texts.push_back(line);
        }
        BLOCK* b = NewIniBlock(g, blockType, section);
        if (!b) {
            // Kept, converted to the current member form, for the rewrite.
            BLOCKGROUP::KeptSection kept{section, {}};
            if (hasIdentity) kept.lines.push_back("Identity=" + identity);
            // The texts are numbered from 1 in line order, because the file is rewritten as
            // Version=1 and the kept lines must be readable in that format.
            for (size_t i = 0; i < texts.size(); ++i) kept.lines.push_back("I" + std::to_string(i + 1) + "=" + texts[i]);
            g.keptSections.push_back(std::move(kept));
            continue;
        }
        if (!hasIdentity) {
            char def[32];
            std::snprintf(def, sizeof def, DefaultIdentityFormat(blockType), static_cast<int>(b->position));
            identity = def;
        }
        SetIniIdentity(*b, identity);
        for (const std::string& text : texts) {
            if (b->memberCount >= kMaxBlockMembers) break;
            AddMemberText(*b, text);
        }
    }
}

void LoadBlocksIni(BLOCKGROUP& g, uint8_t blockType) {
    const char* path = g.iniPath;
    std::vector<IniSection> sections;
    std::string bytes;
    // A file that exists but cannot be read gives an empty group that is never written back.
    if (!ReadIniSections(path, sections, bytes)) {
        // SaveBlockGroup tests this flag and refuses, so the file's contents are not replaced by
        // an empty group.
        g.unreadable = true;
        return;
    }
    if (IniVersion(sections) != 0) {
        LoadBlocksIniCurrent(g, blockType, path, sections, bytes);
        return;
    }
    LoadBlocksIniOld(g, blockType, sections);
    // Saving at once converts the file to Version=1, so the next load takes the other branch. A
    // missing file also comes this way, with no sections, and is created with just its [FileInfo]
    // head.
    SaveBlockGroup(g);
}

BLOCKGROUP* NewIniGroup(int32_t kind, const char* name, const std::string& path) {
    BLOCKGROUP* g = NewGroup(kind, name);
    if (g) CopyCut(g->iniPath, sizeof g->iniPath, path);
    return g;
}

// The order matters to lookups that take the first match: market blocks get their slots before the
// system ini, and the user's blocks come last.
void LoadBlockFileGroups() {
    LoadMarketBlockGroups();
    if (g_BlockGroupCount < kMaxBlockGroups) {
        if (BLOCKGROUP* g = NewIniGroup(kGroupSystemIni, "系统板块", kSystemBlocksIni)) LoadBlocksIni(*g, kBlockSystem);
    }
    if (g_BlockGroupCount < kMaxBlockGroups) {
        const std::string path = UserBlocksIniPath();
        // A path that does not fit gives no user group at all. CopyCut would shorten it, and the
        // group would then load from and save to a different file.
        if (path.size() < sizeof(BLOCKGROUP::iniPath)) {
            if (BLOCKGROUP* g = NewIniGroup(kGroupUserIni, "用户板块", path)) LoadBlocksIni(*g, kBlockUser);
        }
    }
}

// All three indices must match; the scan is linear in the size of the block.
bool MemberOf(const BLOCK& b, const STKPTR& stk) {
    for (unsigned i = 0; i < b.memberCount; ++i) {
        const BLKSTKPTR& m = b.members[i];
        if (m.marketIndex == stk.marketIndex && m.categoryIndex == stk.categoryIndex &&
            m.contractIndex == stk.contractIndex)
            return true;
    }
    return false;
}

// The section a block saves under: its file's spelling while the title is still the one cut
// from it, else the title.
std::string SectionOf(const BLOCK& b) {
    // If the title was changed since loading, its text no longer equals the cut section name and
    // the block is saved under the new title. An unchanged long name is written back in full and
    // not in its cut form.
    if (!b.sectionName.empty() && CutText(b.sectionName, kBlockTitleBytes) == b.title) return b.sectionName;
    return b.title;
}

// A text for one line of the file: a title or identity never adds lines of its own.
std::string OneLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

std::string IdentityOf(const BLOCK& b) {
    if (!b.fileIdentity.empty() && CutText(b.fileIdentity, kBlockIdentityBytes) == b.identity) return b.fileIdentity;
    return b.identity;
}

}  // namespace

// ---- table ---------------------------------------------------------------------------------

void ClearBlocks() {
    // Runs over the whole array and not just the slots below g_BlockCount, so each member array is
    // freed. Pointers to blocks or their members must not be used after this.
    for (BLOCK& b : g_Blocks) {
        if (b.members) GuardedFree(b.members);
        b.members = nullptr;
        b.memberCapacity = 0;
        ResetBlock(b);
    }
    for (BLOCKGROUP& g : g_BlockGroups) ResetGroup(g);
    g_BlockCount = 0;
    g_BlockGroupCount = 0;
}

// Takes the first slot not in use, else the next new one; null when the table is full or memory
// runs out. The block comes back enabled, as a user block with a title made from its id, and
// belongs to no group until ListInGroup is called.
BLOCK* AllocBlock() {
    BLOCK* b = nullptr;
    for (int i = 0; i < g_BlockCount && !b; ++i)
        if (!g_Blocks[i].inUse) b = &g_Blocks[i];
    bool fresh = false;
    if (!b) {
        if (g_BlockCount >= kMaxBlocks) return nullptr;
        b = &g_Blocks[g_BlockCount];
        b->id = static_cast<uint16_t>(g_BlockCount);
        fresh = true;
    }
    // The array comes before the count is raised, so a failed allocation leaves the table as it
    // was.
    if (!b->members && !ReserveBlockMembers(*b, kInitialMemberCapacity)) return nullptr;
    if (fresh) ++g_BlockCount;
    const uint16_t id = b->id;
    ResetBlock(*b);
    b->id = id;
    b->inUse = 1;
    b->enabled = 1;
    b->type = kBlockUser;
    std::snprintf(b->title, sizeof b->title, "板块%02d", static_cast<int>(id));
    return b;
}

// Capacity doubles from 16, so 50 members get room for 64. It is then capped at kMaxBlockMembers,
// which still covers count because larger counts were refused above. Growing moves the array, so
// pointers to members do not survive this call.
bool ReserveBlockMembers(BLOCK& b, int count) {
    if (count < 0 || count > kMaxBlockMembers) return false;
    if (b.members && count <= b.memberCapacity) return true;
    int capacity = b.members ? b.memberCapacity : 0;
    if (capacity < kInitialMemberCapacity) capacity = kInitialMemberCapacity;
    while (capacity < count) capacity *= 2;
    if (capacity > kMaxBlockMembers) capacity = kMaxBlockMembers;
    auto* grown = static_cast<BLKSTKPTR*>(GuardedAllocBytes(sizeof(BLKSTKPTR) * static_cast<size_t>(capacity)));
    // The old array is still in place here, so a failure costs no members.
    if (!grown) return false;
    if (b.members) {
        std::memcpy(static_cast<void*>(grown), b.members, sizeof(BLKSTKPTR) * b.memberCount);
        GuardedFree(b.members);
    }
    b.members = grown;
    b.memberCapacity = capacity;
    return true;
}

int AddOrUpdateBlock(const std::string& identity, const std::string& title, const std::vector<std::string>& aliases,
                     const std::string& description, int32_t value, const STKPTR* members, int count,
                     uint8_t type) {
    // Stored identities are cut to their field, so the key is cut the same way before the lookup.
    // Otherwise a long identity would not find its own block and each update would add another
    // one. An empty identity adds a new block every time.
    const std::string key = CutText(identity, kBlockIdentityBytes);
    BLOCK* b = key.empty() ? nullptr : FindBlockByIdentity(key.c_str());
    if (b) {
        if (!b->members && !ReserveBlockMembers(*b, kInitialMemberCapacity)) return -1;
        // keepTitle protects a title that is already there for one update only, since it is
        // cleared at the end of this function.
        if (b->title[0] == 0 || !b->keepTitle) CopyCut(b->title, sizeof b->title, title);
    } else {
        BLOCKGROUP* group = nullptr;
        // Searches from the newest group back and makes a generated group only when there is none
        // yet.
        for (int i = g_BlockGroupCount - 1; i >= 0 && !group; --i)
            if (g_BlockGroups[i].kind == kGroupGenerated) group = &g_BlockGroups[i];
        if (!group) group = NewGroup(kGroupGenerated, "系统板块");
        if (!group || group->blockCount >= kMaxBlocks) return -1;
        b = AllocBlock();
        if (!b) return -1;
        CopyCut(b->title, sizeof b->title, title);
        CopyCut(b->identity, sizeof b->identity, key);
        ListInGroup(*group, *b);
    }
    CopyMembers(*b, members, count);
    // With no members given, the block keeps the first market and category it had before.
    if (members && count > 0) {
        b->firstMarket = members[0].marketIndex;
        b->firstCategory = members[0].categoryIndex;
    }
    b->aliases = aliases;
    b->description = description;
    b->value = value;
    b->type = type;
    b->keepTitle = 0;
    return b->id;
}

int RenameBlock(const std::string& identity, const std::string& title) {
    BLOCK* b = FindBlockByIdentity(identity.c_str());
    if (!b) return -1;
    // Only the title changes. The next save sees that it differs from the section name and writes
    // the new title as the section header.
    CopyCut(b->title, sizeof b->title, title);
    return b->id;
}

BLOCK* FindBlockById(uint16_t id) {
    if (id >= g_BlockCount || !g_Blocks[id].inUse) return nullptr;
    return &g_Blocks[id];
}

BLOCK* FindBlockByIdentity(const char* identity) {
    // Heading blocks have an empty identity, so an empty key is refused here and does not match
    // one of them.
    if (!identity || !*identity) return nullptr;
    for (int i = 0; i < g_BlockCount; ++i)
        if (g_Blocks[i].inUse && std::strcmp(g_Blocks[i].identity, identity) == 0) return &g_Blocks[i];
    return nullptr;
}

std::string NewCustomBlockIdentity() {
    // At most kMaxBlocks blocks are in use, so one of the first kMaxBlocks + 1 numbers is free.
    std::vector<bool> taken(kMaxBlocks + 1, false);
    for (int i = 0; i < g_BlockCount; ++i) {
        if (!g_Blocks[i].inUse) continue;
        const char* id = g_Blocks[i].identity;
        if (std::strncmp(id, "CustomBlk_", 10) != 0) continue;
        const char* digits = id + 10;
        // "CustomBlk_07" is not the text the number 7 would produce, so it does not take that
        // number.
        if (*digits == 0 || (*digits == '0' && digits[1] != 0)) continue;
        unsigned n = 0;
        bool ok = true;
        for (const char* d = digits; *d && ok; ++d) {
            // The bound on n ends the loop before a long run of digits could overflow; such a
            // number lies outside the table anyway.
            if (*d < '0' || *d > '9' || n > kMaxBlocks) ok = false;
            else n = n * 10 + unsigned(*d - '0');
        }
        if (ok && n <= kMaxBlocks) taken[n] = true;
    }
    // The lowest free number wins: with 0, 1 and 3 taken, the result is "CustomBlk_2".
    unsigned n = 0;
    while (n < taken.size() && taken[n]) ++n;
    char text[32];
    std::snprintf(text, sizeof text, "CustomBlk_%u", n);
    return text;
}

int GetBlockIdByIdentity(const char* identity) {
    const BLOCK* b = FindBlockByIdentity(identity);
    return b ? b->id : -1;
}

BLOCK* FindBlockByName(const char* name) {
    if (!name || !*name) return nullptr;
    for (int i = 0; i < g_BlockCount; ++i) {
        BLOCK& b = g_Blocks[i];
        if (!b.inUse) continue;
        // Title and aliases are tested block by block, so an alias of an earlier block wins over
        // the title of a later one.
        if (std::strcmp(b.title, name) == 0) return &b;
        for (const std::string& alias : b.aliases)
            if (alias == name) return &b;
    }
    return nullptr;
}

uint16_t FindBlockIdOfContract(const STKPTR& stk) {
    // Type 6, then type 1, then any other type.
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < g_BlockCount; ++i) {
            const BLOCK& b = g_Blocks[i];
            if (!b.inUse || !b.enabled) continue;
            const bool wanted = pass == 0   ? b.type == kBlockMix
                                : pass == 1 ? b.type == kBlockUserMarket
                                            : b.type != kBlockMix && b.type != kBlockUserMarket;
            if (wanted && MemberOf(b, stk)) return b.id;
        }
    }
    // No block holds the contract: the first enabled block is returned instead, and 0 when there
    // is none. The result therefore does not prove membership.
    for (int i = 0; i < g_BlockCount; ++i)
        if (g_Blocks[i].inUse && g_Blocks[i].enabled) return g_Blocks[i].id;
    return 0;
}

BLOCKGROUP* FindMarketBlockGroup(unsigned typeId) {
    for (int i = 0; i < g_BlockGroupCount; ++i)
        if (g_BlockGroups[i].kind == kGroupMarket && g_BlockGroups[i].typeId == typeId) return &g_BlockGroups[i];
    return nullptr;
}

BLOCKGROUP* FindUserBlockGroup() {
    for (int i = g_BlockGroupCount - 1; i >= 0; --i)
        if (g_BlockGroups[i].kind == kGroupUserIni) return &g_BlockGroups[i];
    return nullptr;
}

// Reports the block's type and the market and category of its first member. Output pointers may be
// null, and nothing is written when the block is missing or has no members.
bool GetBlockSortSource(uint16_t blockId, uint8_t* type, uint8_t* marketIndex, uint8_t* categoryIndex) {
    const BLOCK* b = FindBlockById(blockId);
    if (!b || b->memberCount == 0 || !b->members) return false;
    if (type) *type = b->type;
    if (marketIndex) *marketIndex = static_cast<uint8_t>(b->members[0].marketIndex);
    if (categoryIndex) *categoryIndex = b->members[0].categoryIndex;
    return true;
}

// ---- saving ------------------------------------------------------------------------------

bool SaveBlockGroup(const BLOCKGROUP& group) {
    // Groups without an ini path, such as the market and generated ones, are not saved, nor is a
    // group whose file could not be read.
    if (!group.iniPath[0] || group.unreadable) return false;
    std::string out = "[FileInfo]\r\nVersion=1\r\n";
    for (unsigned i = 0; i < group.blockCount; ++i) {
        const BLOCK* b = FindBlockById(group.blockIds[i]);
        if (!b) continue;
        out += "\r\n[" + OneLine(SectionOf(*b)) + "]\r\nIdentity=" + OneLine(IdentityOf(*b)) + "\r\n";
        // Numbers the lines actually written, so a member that no longer resolves leaves no gap at
        // which the loader would stop.
        unsigned written = 0;
        size_t kept = 0;
        // Writes the kept texts whose slot has been reached. They were stored in ascending slot
        // order, so one running index is enough.
        auto writeKept = [&](unsigned slot) {
            while (kept < b->keptMembers.size() && b->keptMembers[kept].slot <= slot) {
                out += "I" + std::to_string(++written) + "=" + b->keptMembers[kept].text + "\r\n";
                ++kept;
            }
        };
        for (unsigned m = 0; m < b->memberCount; ++m) {
            writeKept(m);
            const BLKSTKPTR& mem = b->members[m];
            const IDS* ids = GetNameRecord(STKPTR(static_cast<uint8_t>(mem.marketIndex), 0, mem.contractIndex));
            TMarketData* market = FindMarket(mem.marketIndex);
            if (!ids || !market) continue;
            // A contract m0c0007 of market MA, first in its block, becomes the line "I1=MA
            // m0c0007", which ResolveMemberText reads back.
            out += "I" + std::to_string(++written) + "=" + FieldString(market->ShortName(), sizeof market->marketInfo.shortName) +
                   " " + FieldString(ids->code, sizeof ids->code) + "\r\n";
        }
        // Writes whatever is left, the texts that stood after the last resolved member.
        writeKept(0xFFFF);
    }
    // Sections that found no free block follow the blocks, so a save does not lose them, though
    // they may move towards the end of the file.
    for (const BLOCKGROUP::KeptSection& s : group.keptSections) {
        out += "\r\n[" + s.name + "]\r\n";
        for (const std::string& line : s.lines) out += line + "\r\n";
    }
    return plat::AtomicWriteFile(group.iniPath, out);
}

bool SaveUserBlocks() {
    const BLOCKGROUP* g = FindUserBlockGroup();
    return g ? SaveBlockGroup(*g) : false;
}

std::string UserBlocksIniPath() { return ConfigureMgr::GetUserFolder() + "blocks.ini"; }

// ---- rebuild -------------------------------------------------------------------------------

void SetDeliverableBlocksHook(DeliverableBlocksHook hook) { g_deliverableHook = std::move(hook); }

void ReloadAllBlocks() {
    DataLoadingScope loading;  // the main window keeps off the table meanwhile
    // Comes before all the builders, since each of them only adds to the table. Block ids are
    // handed out afresh afterwards, so an id kept from before may name another block.
    ClearBlocks();
    if (g_deliverableHook) g_deliverableHook(DataCenter::GetInstance()->GetCenter(kBondsCenter));
    CUserMarketMgr::GetInstance()->BuildAllBlocks();
    LoadBlockFileGroups();
    // Runs after the file groups, when the blocks from all sources are in the table.
    CUserMarketMgr::GetInstance()->RefreshAll();
}

TBlockGroup::TBlockGroup() {
    // The rules are loaded once here; ReloadAllBlocks uses them at each rebuild without loading
    // them again.
    CUserMarketMgr::GetInstance()->Load();
    ReloadAllBlocks();
}

TBlockGroup::~TBlockGroup() {
    ClearBlocks();
    CUserMarketMgr::DestroyInstance();
}
