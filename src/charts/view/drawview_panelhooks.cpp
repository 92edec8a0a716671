// The side panel's price-volume box and info tabs as the chart views call them; the side-panel
// code fills them (until then they keep only what they are given).
#include "charts/view/drawview.h"

void TDrawView::PriceVolumePaint(win::HDC dc) { (void)dc; }

void TDrawView::SetPriceVolumeRatio(double share) { (void)share; }
