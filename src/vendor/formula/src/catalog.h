// The formula catalogue: built-in, deployment and user formulas, their records, groups,
// numbering and per-period parameter values. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler.h"
#include "formula/records.h"
#include "program.h"

namespace formula {

struct Slot {
    QFCALC_INDEXINFO info{};   // the record the charts read; its address never changes
    bool deleted = false;
    bool empty = false;        // a number reserved for a formula not present (no record)
    std::string source;
    std::string note;
    ProgramPtr program;        // null when the source does not compile
    QFCalcDiagnostic diag;     // the last compile error
    // FML keys this version does not know, kept for writing back.
    std::vector<std::pair<std::string, std::string>> unknownKeys;
};

struct Group {
    int id = 0;
    std::string caption;
    bool builtin = false;
};

// One FML record as read.
struct FmlRecord {
    std::map<std::string, std::string> keys;  // upper-case key -> value (multi-line values joined)
    std::vector<std::string> params;
    std::vector<std::pair<std::string, std::string>> unknown;
    int line = 0;  // of its "[FORMULA]"; negative when the record is damaged
};

// A formula's fields as the editor sets them.
struct FormulaEdit {
    std::string name, title, shortText, source, note;
    int group = 100;
    int placement = 1;
    bool hidden = false;
    std::vector<QFCALC_PARAM> params;
    bool periods[16] = {};  // usable at these engine period codes (13 is never)
    std::vector<double> dividers, labels;
};

class Catalog {
public:
    static Catalog& Get();

    void Reset();
    // Loads everything (see _QFCalc_Init). Returns false only for a bad bar limit.
    bool Init(int barLimit, const char* cfgDir, const char* userDir, int allowSysEdit, int apiLevel);

    bool initialized() const { return initialized_; }
    int count() const { return static_cast<int>(slots_.size()); }
    // The slot of a live formula; null for holes, deleted and reserved numbers.
    Slot* slot(int no);
    int numberOf(const char* name) const;  // 0 when unknown
    // Any slot by number, deleted ones included (their record memory stays for the run).
    const Slot* anySlot(int no) const {
        return no >= 1 && no <= count() ? slots_[static_cast<size_t>(no - 1)].get() : nullptr;
    }
    // Groups holding at least one listable formula, in id order.
    std::vector<const Group*> listedGroups() const;

    int barCapacity() const { return barCapacity_; }
    int barLimit() const { return barLimit_; }
    bool allowSysEdit() const { return allowSysEdit_; }
    int apiLevel() const { return apiLevel_; }

    // Per-period parameter values. period -1 means every code 0 ... 15. The change is written
    // to formulaparams.ini at once. Returns true when an entry changed; false with error set
    // when the file could not be written (the entries then stay as they were).
    bool SetParamValue(int no, int p, int period, double value, std::string* error = nullptr);
    bool RestoreParamDefault(int no, int p, int period, std::string* error = nullptr);

    // Adds a user formula at the end of the catalogue (group 100). params as in the FML
    // PARAM key, separated by ';'. Returns its number, 0 for a bad name or parameter list.
    int AddUserFormula(const std::string& name, const std::string& source, const std::string& params,
                       int placement);

    // Recompiles a slot from its source and parameters, updating its record in place.
    void CompileSlot(Slot& s);
    // Recompiles the formulas that reference s (after an edit, a hide, a delete or an add).
    void FormulaChanged(Slot& s);
    // A user's edit of the source; false when it does not compile (the slot then is broken).
    bool EditSource(int no, const std::string& source);
    bool SetHidden(int no, bool hidden);
    // Deletes a user formula (its number is not reused in this run); built-ins are refused.
    bool Delete(int no);
    // Rewrites <user>userformulas.fml (user formulas, system overrides, user groups); false
    // with error when the file could not be written (the old one then stays).
    bool SaveUserFormulas(std::string* error);
    // Puts an edit into formula no (0: a new user formula at the end) under the same number,
    // compiles it and its dependants and saves the user file. number: the formula's number.
    // changed: whether anything differs from before. False with error when the name is taken
    // or invalid, or the file could not be written.
    bool ApplyEdit(int no, const FormulaEdit& edit, int* number, bool* changed, std::string* error);
    // The manager's operations. Each is saved to the user file at once; when the file cannot
    // be written the catalogue is put back as it was and error says why.
    bool PersistHidden(int no, bool hidden, std::string* error);
    bool DeleteFormula(int no, std::string* error);  // user formulas only
    int CopyFormula(int no, std::string* error);     // a user copy named NAME_1 ...; its number
    bool RestoreSystem(int no, std::string* error);  // drops a system formula's override
    int AddGroup(const std::string& caption, std::string* error);  // the new id, 0 on a failure
    bool RenameGroup(int id, const std::string& caption, std::string* error);
    bool DeleteGroup(int id, std::string* error);  // empty user groups only
    enum class Clash { Overwrite, Rename, Skip };
    using ClashChooser = std::function<Clash(const std::string& name, bool system)>;
    struct ImportResult {
        std::vector<int> changed;          // the numbers written, in file order
        int skipped = 0;
        std::vector<std::string> refused;  // overwrites refused (locked, or system without rights)
    };
    // Reads an FML file: all or nothing for a damaged file; ask decides each name clash.
    bool ImportFml(const std::string& path, const ClashChooser& ask, ImportResult* result, std::string* error);
    bool ExportFml(const std::vector<int>& nos, const std::string& path, std::string* error);
    // NAME_1, NAME_2 ...: the first free name for a copy of base.
    std::string FreeCopyName(const std::string& base) const;

    // The catalogue's formula references, for compiling an edit before it is applied.
    ReferenceResolver Resolver();
    std::vector<const Group*> allGroups() const;

    const std::string& userDir() const { return userDir_; }
    const std::string& cfgDir() const { return cfgDir_; }

private:
    Catalog() = default;
    Slot& addSlot();
    void loadBuiltins();
    void loadFml(const std::string& path, bool system);
    // Fills slot s from a checked record (its number and generation stay).
    void writeFmlRecord(Slot* s, FmlRecord& rec, const QFCALC_INDEXINFO& info, uint8_t flags, bool system);
    void loadParams();
    bool writeParams(const Slot& s, std::string* error);
    bool changeParam(int no, int p, int period, bool useDefault, double value, std::string* error);
    Group* group(int id);
    struct Snapshot {
        std::vector<Slot> slots;
        std::deque<Group> groups;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot& snap);
    bool saveOrRestore(const Snapshot& snap, std::string* error);
    ReferenceTarget referenceTarget(const std::string& name);

    std::vector<std::unique_ptr<Slot>> slots_;
    std::deque<Group> groups_;  // deque: captions handed out stay where they are
    bool initialized_ = false;
    int barLimit_ = 15000;
    int barCapacity_ = 15000;
    bool allowSysEdit_ = false;
    int apiLevel_ = 2;
    std::string cfgDir_;
    std::string userDir_;
};

// Helpers shared with the file code and the tests.
// Splits an FML text into records and groups; true when some line is damaged (damagedLine:
// the first). Damaged records come back with a negative line.
bool ParseFmlText(const std::string& data, std::vector<FmlRecord>* records,
                  std::vector<std::pair<int, std::string>>* groups, int* damagedLine);
// A record's name, parameters and periods checked into info; false for a damaged record.
bool CheckFmlRecord(FmlRecord& rec, QFCALC_INDEXINFO* info);
std::string FmlRecordName(const FmlRecord& rec);
// A fixed text field as a string (up to its NUL or its size).
std::string FieldText(const char* field, size_t size);
// A number as the formula files and the dialogs write it ("%.10g").
std::string FmlNumberText(double v);
// One formula as an FML record (from "[FORMULA]" to the NOTE's ".END").
std::string FormatFmlRecord(const Slot& s);
bool ValidFormulaName(const std::string& name);
// Copies text into a fixed field of size bytes (NUL included), cutting on a character boundary.
void CopyField(char* field, size_t size, const std::string& text);

}  // namespace formula
