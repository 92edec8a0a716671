/*
 * Creates the one process-wide table of kernel objects on first use.
 */
#include "kernel/kobject.h"

namespace plat {

HandleTable<KernelObject>& KernelHandles() {
    static HandleTable<KernelObject>* table = new HandleTable<KernelObject>();  // outlives statics
    return *table;
}

}  // namespace plat
