// Blocks (板块): named contract lists shown as one page by the quote boards, the ranking view
// and the block menu. One global table of at most 1024 blocks in at most 32 groups holds the
// market sectors of ..\cfg\Block\, the system and user lists of blocks.ini, the blocks made
// from user-defined markets and the deliverable-bond blocks. Views refer to a block by its id.
//
// The table is touched on the main thread only; it is rebuilt under the loading flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"

class CommonDataCenter;

constexpr int kMaxBlocks = 1024;
constexpr int kMaxBlockGroups = 32;
constexpr int kMaxBlockMembers = 32768;
constexpr int kBlockTitleBytes = 15;     // the title field holds 16 bytes with its NUL
constexpr int kBlockIdentityBytes = 31;  // the identity field holds 32

#pragma pack(push, 1)
// One block member (13 bytes; the quote board copies whole records into its own rows and
// keeps a flash tick and change bits in the last six bytes of its copies).
struct BLKSTKPTR {
    uint16_t marketIndex;
    uint8_t categoryIndex;
    uint16_t contractIndex;
    uint16_t order;        // position in the list when it was built
    uint16_t flashTick;    // 0 in the block table
    uint32_t changeBits;   // 0 in the block table
};
#pragma pack(pop)
static_assert(sizeof(BLKSTKPTR) == 13);
static_assert(offsetof(BLKSTKPTR, categoryIndex) == 2 && offsetof(BLKSTKPTR, contractIndex) == 3);
static_assert(offsetof(BLKSTKPTR, order) == 5);

// Block types.
constexpr uint8_t kBlockUserMarketNone = 0;  // user-market leaf of no deduced kind
constexpr uint8_t kBlockUserMarket = 1;      // a whole market
constexpr uint8_t kBlockUserGroup = 2;       // one category of a market
constexpr uint8_t kBlockMarketFile = 3;      // market block of ..\cfg\Block\ .
constexpr uint8_t kBlockSystem = 4;          // group heading, system blocks.ini
constexpr uint8_t kBlockUser = 5;            // the user's blocks.ini; a fresh record
constexpr uint8_t kBlockMix = 6;             // user-market Mix leaf, bond blocks

// Group kinds.
constexpr int32_t kGroupGenerated = 0;  // "系统板块": made by AddOrUpdateBlock
constexpr int32_t kGroupSystemIni = 1;  // "系统板块": ..\cfg\blocks.ini
constexpr int32_t kGroupMarket = 2;     // "%s板块": one type of BlockType.idx
constexpr int32_t kGroupUserIni = 4;    // "用户板块": the user's blocks.ini

// A member of a blocks.ini block that did not resolve when the file was read (its market
// absent or not granted, its contract not listed today). It is kept as read, not shown, and
// written back at its place: before the resolved member of index `slot` (at the end when
// slot is not below the member count).
struct KeptBlockMember {
    uint16_t slot;
    std::string text;  // "SQ CU1707", or an old-format line as it stood
};

// One record of the global table. Memory only: callers use the field names.
struct BLOCK {
    char title[16];          // shown name, at most 15 bytes, cut at a character boundary
    uint16_t groupIndex;
    uint16_t id;             // index in the table
    int16_t firstMarket;     // market of the first member (blocks of AddOrUpdateBlock)
    uint8_t firstCategory;   // its category
    uint16_t position;       // place in the group's id list
    uint8_t inUse;
    uint8_t enabled;         // takes part in FindBlockIdOfContract
    uint8_t type;
    uint16_t memberCount;
    BLKSTKPTR* members;      // room for memberCapacity, from GuardedAlloc (ReserveBlockMembers)
    int32_t memberCapacity;  // grows on demand up to kMaxBlockMembers
    int32_t value;           // column scheme number (user-market leaves), 14 for bond blocks
    char identity[32];       // stable key, at most 31 bytes
    std::vector<std::string> aliases;
    std::string description;
    uint8_t keepTitle;       // the next AddOrUpdateBlock keeps a non-empty title

    // blocks.ini blocks: the section and identity as the file spelled them (the title and
    // identity fields may be cut), and the members that did not resolve.
    std::string sectionName;
    std::string fileIdentity;
    std::vector<KeptBlockMember> keptMembers;
};

struct BLOCKGROUP {
    char name[16];
    char iniPath[260];       // blocks.ini groups
    int32_t kind;
    uint8_t typeId;          // market groups: the type id of BlockType.idx
    uint16_t groupIndex;
    uint16_t blockCount;
    uint16_t blockIds[kMaxBlocks];  // display order

    // blocks.ini groups: sections of the file that found no free record, kept in the
    // current member form ("key=value" lines) and written back after the loaded blocks.
    struct KeptSection {
        std::string name;
        std::vector<std::string> lines;
    };
    std::vector<KeptSection> keptSections;
    bool unreadable = false;  // the file exists but could not be read: never written
};

// ---- the global table ------------------------------------------------------------------

extern BLOCK g_Blocks[kMaxBlocks];
extern int g_BlockCount;             // records used since the last clear
extern BLOCKGROUP g_BlockGroups[kMaxBlockGroups];
extern int g_BlockGroupCount;

// Frees every member array, takes every record out of use, empties every group and resets
// both counters.
void ClearBlocks();

// Rebuilds every block and group: the deliverable-bond blocks, the user-market blocks, the
// block files and blocks.ini groups, then the renames of the user-market block references.
// The loading flag is raised meanwhile. A blocks.ini without [FileInfo] Version is rewritten in
// the current format (only when it could be read).
void ReloadAllBlocks();

// The first record not in use, else a record never used since the last clear (its id its
// index), reset as a fresh block (type 5, title "板块%02d", enabled, no members) with a small
// member array that grows with its members; null when all 1024 are in use or memory runs out.
BLOCK* AllocBlock();

// Makes room for `count` members in the block's array (growing it, members kept); false when
// count is above kMaxBlockMembers or memory runs out (the array then stays as it was).
bool ReserveBlockMembers(BLOCK& b, int count);

// Updates the block in use of that identity, or makes a new one in the last group of kind 0
// (created when missing). The title is cut to 15 bytes, the identity to 31. Returns the id;
// -1 when no record or group is free.
int AddOrUpdateBlock(const std::string& identity, const std::string& title,
                     const std::vector<std::string>& aliases, const std::string& description,
                     int32_t value, const STKPTR* members, int count, uint8_t type);
// The block in use of that identity takes the title; its id, or -1.
int RenameBlock(const std::string& identity, const std::string& title);

BLOCK* FindBlockById(uint16_t id);
BLOCK* FindBlockByIdentity(const char* identity);
// The identity of a new user block: "CustomBlk_%d" with the smallest number no block in use
// has, so a block deleted earlier never leaves two blocks with one identity.
std::string NewCustomBlockIdentity();
int GetBlockIdByIdentity(const char* identity);
BLOCK* FindBlockByName(const char* name);
// The first enabled block holding the contract, type 6 first, then type 1, then any other;
// else the first enabled block; 0 without blocks.
uint16_t FindBlockIdOfContract(const STKPTR& stk);

// The group of kind 2 of a BlockType.idx type id; null when none.
BLOCKGROUP* FindMarketBlockGroup(unsigned typeId);
// The group of kind 4, searched from the last group; null when none.
BLOCKGROUP* FindUserBlockGroup();

// Writes a blocks.ini group back to its file in the current format, in one atomic rewrite:
// resolved and kept members in their order, kept sections after the blocks. False when the
// group has no file or the write fails (the old file then stays).
bool SaveBlockGroup(const BLOCKGROUP& group);
// SaveBlockGroup of the user group, when there is one.
bool SaveUserBlocks();

// The type of a block in use and the market and category of its first member, for sort
// requests over a block; false for an unknown block or one without members.
bool GetBlockSortSource(uint16_t blockId, uint8_t* type, uint8_t* marketIndex, uint8_t* categoryIndex);

// The bond data centre's step of the rebuild: it makes its deliverable-bond blocks with
// AddOrUpdateBlock (type 6, value 14). The options and bonds subsystem installs it; it is
// given the centre of type 3. Without it the step is skipped.
using DeliverableBlocksHook = std::function<void(CommonDataCenter* bondsCenter)>;
void SetDeliverableBlocksHook(DeliverableBlocksHook hook);

// Files of the block sources.
constexpr const char kBlockTypeFile[] = "..\\cfg\\Block\\BlockType.idx";
constexpr const char kBlockIndexFileFormat[] = "..\\cfg\\Block\\Block%u.idx";
constexpr const char kBlockMemberFileFormat[] = "..\\cfg\\Block\\%u.dat";
constexpr const char kIndexWeightFile[] = "..\\cfg\\hs300w.ini";
constexpr const char kSystemBlocksIni[] = "..\\cfg\\blocks.ini";
// The user's blocks.ini: "%sblocks.ini" with the user folder.
std::string UserBlocksIniPath();

// Owner of the block table: made by the main window after a successful login. It loads the
// user-defined markets and builds every block; its end clears the table and the user-market
// tree.
class TBlockGroup {
public:
    TBlockGroup();
    ~TBlockGroup();
    TBlockGroup(const TBlockGroup&) = delete;
    TBlockGroup& operator=(const TBlockGroup&) = delete;
};
