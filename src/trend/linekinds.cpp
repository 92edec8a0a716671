/*
 * Gives each kind of figure its type id and array sizes through SetKind, and creates a figure from
 * such an id. Make runs the constructor and then checks that the arrays exist, so a caller gets
 * either a usable figure or null. The id in a constructor and the case label in the factory must
 * agree.
 */
#include "trend/linekinds.h"

#include <new>

// The arguments after the class name are the type id, the number of anchors and the number of
// points: DrawPLINE is type 3 with 2 anchors and 6 points.
#define ZQ_LINE_KIND_CTOR(name, type, anchors, points) \
    name::name() { SetKind(type, anchors, points); }

// Kinds 1 and 2: the third point is no part of the shape.
DrawDDLINE::DrawDDLINE() {
    // The point is written if SetKind reports success, as there is no array to write to otherwise.
    if (SetKind(1, 2, 3)) m_points[2].x = -1;
}
DrawDOT_DOT::DrawDOT_DOT() {
    if (SetKind(2, 2, 3)) m_points[2].x = -1;
}
ZQ_LINE_KIND_CTOR(DrawPLINE, 3, 2, 6)
ZQ_LINE_KIND_CTOR(DrawSINLINE, 4, 2, 0)
ZQ_LINE_KIND_CTOR(DrawGOLDLINE, 5, 2, 14)
ZQ_LINE_KIND_CTOR(DrawPERLINE, 6, 2, 10)
ZQ_LINE_KIND_CTOR(DrawARCLINE, 7, 2, 0)
ZQ_LINE_KIND_CTOR(DrawRECTANGLE, 8, 2, 4)
ZQ_LINE_KIND_CTOR(DrawGUNSLINE, 9, 2, 18)
ZQ_LINE_KIND_CTOR(DrawFABCYCLELINE, 10, 1, 0)
ZQ_LINE_KIND_CTOR(DrawCYCLELINE, 11, 2, 0)
ZQ_LINE_KIND_CTOR(DrawSRLINE, 12, 2, 6)
ZQ_LINE_KIND_CTOR(DrawLRZONE, 13, 2, 6)
ZQ_LINE_KIND_CTOR(DrawLRCHANNEL, 14, 2, 9)
ZQ_LINE_KIND_CTOR(DrawTEXT, 15, 1, 0)
ZQ_LINE_KIND_CTOR(DrawUPARROW, 16, 1, 0)
ZQ_LINE_KIND_CTOR(DrawDOWNARROW, 17, 1, 0)
ZQ_LINE_KIND_CTOR(DrawTopLeftArrow, 20, 1, 0)
ZQ_LINE_KIND_CTOR(DrawTopRightArrow, 21, 1, 0)
ZQ_LINE_KIND_CTOR(DrawBottomLeftArrow, 22, 1, 0)
ZQ_LINE_KIND_CTOR(DrawBottomRightArrow, 23, 1, 0)
ZQ_LINE_KIND_CTOR(HorizontalLine, 24, 1, 0)
ZQ_LINE_KIND_CTOR(VerticalLine, 25, 1, 0)
ZQ_LINE_KIND_CTOR(AngularBisectorUp, 26, 1, 0)
ZQ_LINE_KIND_CTOR(AngularBisectorDown, 27, 1, 0)
ZQ_LINE_KIND_CTOR(DrawCOMPLEXPERLINE, 29, 2, 22)

#undef ZQ_LINE_KIND_CTOR

namespace {

template <typename T>
TLine* Make() {
    // A constructor cannot return a failure, so a refused array shows as a null m_anchors. If the
    // object itself could not be allocated, the test is skipped and null is returned.
    T* line = new (std::nothrow) T();
    if (line && !line->m_anchors) {  // the heap refused the arrays
        delete line;
        return nullptr;
    }
    return line;
}

}  // namespace

TLine* CreateLineObject(int typeId) {
    switch (typeId) {
        case 1: return Make<DrawDDLINE>();
        case 2: return Make<DrawDOT_DOT>();
        case 3: return Make<DrawPLINE>();
        case 4: return Make<DrawSINLINE>();
        case 5: return Make<DrawGOLDLINE>();
        case 6: return Make<DrawPERLINE>();
        case 7: return Make<DrawARCLINE>();
        case 8: return Make<DrawRECTANGLE>();
        case 9: return Make<DrawGUNSLINE>();
        case 10: return Make<DrawFABCYCLELINE>();
        case 11: return Make<DrawCYCLELINE>();
        case 12: return Make<DrawSRLINE>();
        case 13: return Make<DrawLRZONE>();
        case 14: return Make<DrawLRCHANNEL>();
        case 15: return Make<DrawTEXT>();
        case 16: return Make<DrawUPARROW>();
        case 17: return Make<DrawDOWNARROW>();
        case 20: return Make<DrawTopLeftArrow>();
        case 21: return Make<DrawTopRightArrow>();
        case 22: return Make<DrawBottomLeftArrow>();
        case 23: return Make<DrawBottomRightArrow>();
        case 24: return Make<HorizontalLine>();
        case 25: return Make<VerticalLine>();
        case 26: return Make<AngularBisectorUp>();
        case 27: return Make<AngularBisectorDown>();
        case 29: return Make<DrawCOMPLEXPERLINE>();
        // Also reached by 18, 19 and 28, which are toolbox commands and not figures. A new kind
        // needs its class, its constructor and a case here.
        default: return nullptr;
    }
}
