// TSvrMgrDlg: the network settings dialog ("网络设置") the login dialog opens. It lists the
// quote servers of the server manager by site with their speed and load (the server grid),
// lets the user fix the login on one server, runs the speed tester and sets the proxy of the
// quote connection. Everything is written to Server.ini on OK.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "controls/msgdrawgrid.h"
#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "controls/xpedit.h"
#include "controls/xpradiobutton.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TSvrMgrDlg : public vcl::TForm {
public:
    explicit TSvrMgrDlg(vcl::TComponent* AOwner);
    ~TSvrMgrDlg() override;
    const char* ClassName() const override { return "TSvrMgrDlg"; }

    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void XPButtonOKClick(vcl::TObject* Sender);
    void CheckBoxUseProxyClick(vcl::TObject* Sender);
    void XPRadioButtonSOCKS4Click(vcl::TObject* Sender);
    void CheckBoxCertUserClick(vcl::TObject* Sender);
    void OnButtonSpeedTestClick(vcl::TObject* Sender);
    void Timer1Timer(vcl::TObject* Sender);
    void MsgDrawGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect);
    void MsgDrawGrid1LButtonDown(int x, int y);
    void MsgDrawGrid1MouseMove(int x, int y);

    void LoadServerLists();
    void ClearServerLists();
    void RefreshStatus();
    void FindRunningTester();
    void StartSpeedTest();
    void StopSpeedTest();

    static void DrawCellText(win::HDC dc, win::RECT rect, const char* text, win::COLORREF color, int hAlign,
                             int vAlign, bool bold, int height);
    static const char* SpeedText(int32_t speed);
    static const char* LoadText(int32_t speed, int32_t capacity, int32_t load);

    // The tester to start: TesterPath resolved in the program folder, or "" when the setting
    // names something outside it.
    static std::string TesterProgram();

    vcl::TLabel* Label1 = nullptr;
    zqctl::TMsgDrawGrid* MsgDrawGrid1 = nullptr;
    zqctl::TXPButton* ButtonSpeedTest = nullptr;
    zqctl::TXPCheckBox* CheckBoxUseProxy = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    zqctl::TXPRadioButton* XPRadioButtonHTTP = nullptr;
    zqctl::TXPRadioButton* XPRadioButtonSOCKS5 = nullptr;
    zqctl::TXPRadioButton* XPRadioButtonSOCKS4 = nullptr;
    zqctl::TXPEdit* EditProxyAddr = nullptr;
    zqctl::TXPEdit* EditProxyPort = nullptr;
    zqctl::TXPCheckBox* CheckBoxCertUser = nullptr;
    zqctl::TXPEdit* EditProxyUser = nullptr;
    zqctl::TXPEdit* EditProxyPwd = nullptr;
    zqctl::TXPButton* XPButtonOK = nullptr;
    zqctl::TXPButton* XPButtonCancel = nullptr;
    vcl::TTimer* Timer1 = nullptr;

    using Record = std::vector<char>;
    std::vector<Record> groups;
    std::vector<Record> servers;
    std::map<std::string, size_t> serverGroup;  // server id -> index into groups
    std::map<std::string, int32_t> groupSize;
    std::map<std::string, std::string> groupFirst;
    std::map<std::string, int32_t> groupIndex;
    std::map<std::string, Record> serverStatus;
    std::string lockedServerId;
    win::HANDLE testerProcess = nullptr;

    static std::string ServerId(const Record& server);
    static std::string ServerName(const Record& server);

private:
    int proxyKind_ = 0;
};
