// The kinds of drawn figures and the factory that makes one from its tool id. Each kind only
// sets its type id and the sizes of its arrays; TLine does the rest by the type id.
#pragma once

#include "trend/tline.h"

#define ZQ_LINE_KIND(name) \
    class name : public TLine { \
    public: \
        name(); \
    }

ZQ_LINE_KIND(DrawDDLINE);            // 1 两点直线
ZQ_LINE_KIND(DrawDOT_DOT);           // 2 两点线段
ZQ_LINE_KIND(DrawPLINE);             // 3 平行线
ZQ_LINE_KIND(DrawSINLINE);           // 4 正弦线
ZQ_LINE_KIND(DrawGOLDLINE);          // 5 黄金分割线
ZQ_LINE_KIND(DrawPERLINE);           // 6 百分比线
ZQ_LINE_KIND(DrawARCLINE);           // 7 圆弧
ZQ_LINE_KIND(DrawRECTANGLE);         // 8 矩形
ZQ_LINE_KIND(DrawGUNSLINE);          // 9 甘氏线
ZQ_LINE_KIND(DrawFABCYCLELINE);      // 10 费波拉契周期
ZQ_LINE_KIND(DrawCYCLELINE);         // 11 周期线
ZQ_LINE_KIND(DrawSRLINE);            // 12 速阻线
ZQ_LINE_KIND(DrawLRZONE);            // 13 线形回归带
ZQ_LINE_KIND(DrawLRCHANNEL);         // 14 回归通道
ZQ_LINE_KIND(DrawTEXT);              // 15 文字
ZQ_LINE_KIND(DrawUPARROW);           // 16 上箭头
ZQ_LINE_KIND(DrawDOWNARROW);         // 17 下箭头
ZQ_LINE_KIND(DrawTopLeftArrow);      // 20 右下箭头
ZQ_LINE_KIND(DrawTopRightArrow);     // 21 左下箭头
ZQ_LINE_KIND(DrawBottomLeftArrow);   // 22 右上箭头
ZQ_LINE_KIND(DrawBottomRightArrow);  // 23 左上箭头
ZQ_LINE_KIND(HorizontalLine);        // 24 水平线
ZQ_LINE_KIND(VerticalLine);          // 25 垂直线
ZQ_LINE_KIND(AngularBisectorUp);     // 26 上45度
ZQ_LINE_KIND(AngularBisectorDown);   // 27 下45度
ZQ_LINE_KIND(DrawCOMPLEXPERLINE);    // 29 复杂百分比

#undef ZQ_LINE_KIND

// A new figure of the tool id (the caller owns it); null for 0, 18, 19, 28, ids above 29, and
// when memory fails.
TLine* CreateLineObject(int typeId);
