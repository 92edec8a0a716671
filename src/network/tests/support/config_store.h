// The configuration store of a network test for the lifetime of the object: a fresh instance
// with the user folder ..\user\ and its folders made under the working folder. Declare it after
// the installation tree it works in; at its end the instance is released.
#pragma once

#include "public/configure.h"

class ConfigStoreScope {
public:
    ConfigStoreScope() {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        ConfigureMgr::GetInstance()->MakeFolders();
    }
    ~ConfigStoreScope() { ConfigureMgr::ReleaseInstance(); }
    ConfigStoreScope(const ConfigStoreScope&) = delete;
    ConfigStoreScope& operator=(const ConfigStoreScope&) = delete;
};
