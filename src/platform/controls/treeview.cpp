#include "controls/controls_internal.h"
namespace plat::ctl {
void registerTreeView() {}
}
