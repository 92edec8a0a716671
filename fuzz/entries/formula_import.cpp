// The formula manager's import: a .fml file the user picked, read all or nothing with its name
// clashes answered from the input, then what it holds exported and imported again.
#include <string>
#include <vector>

#include "catalog.h"
#include "entries.h"
#include "formula/formula.h"
#include "managedialog.h"
#include "support/fixtures.h"

namespace zqfuzz {

// The first byte answers the name clashes (two bits a clash, in turn); the rest is the file.
void FuzzFormulaImport(const uint8_t* data, size_t size) {
    Prepare();
    Reader in(data, size);
    const uint8_t answers = in.u8();
    WriteTreeFile("tmp/in.fml", in.rest(), in.left());
    WriteTreeFile("user/userformulas.fml", nullptr, 0);
    formula_test::Reset();
    _QFCalc_Init(15000, "", "..\\user\\", 0, 2);
    formula::ManageDialogModel model;
    int turn = 0;
    auto ask = [&](const std::string&, bool) {
        const int a = (answers >> (2 * (turn++ % 4))) & 3;
        return a == 0 ? formula::Catalog::Clash::Overwrite
                      : a == 1 ? formula::Catalog::Clash::Rename : formula::Catalog::Clash::Skip;
    };
    std::string message;
    if (model.Import("..\\tmp\\in.fml", ask, &message)) {
        Reached();
        model.Tree();
        std::vector<int> all;
        for (int no = 1; no <= _QFCalc_GetIndexCount(); ++no)
            if (_QFCalc_GetIndexByNo(no)) all.push_back(no);
        if (model.Export(all, "..\\tmp\\out.fml", &message)) {
            // What was saved is read back by a fresh engine and the export imported over it.
            formula_test::Reset();
            _QFCalc_Init(15000, "", "..\\user\\", 0, 2);
            formula::ManageDialogModel again;
            again.Import("..\\tmp\\out.fml", ask, &message);
            again.Tree();
        }
    }
    formula_test::Reset();
    for (const char* f : {"tmp/in.fml", "tmp/out.fml", "user/userformulas.fml", "user/userformulas.fml.bak",
                          "user/userformulas.fml.bad"})
        WriteTreeFile(f, nullptr, 0);
}

}  // namespace zqfuzz
