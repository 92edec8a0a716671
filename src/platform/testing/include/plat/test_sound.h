// What the null audio device was asked to play (PlaySound, Beep, MessageBeep).
#pragma once

#include <vector>

#include "plat/audio.h"

namespace plat::test {

std::vector<SoundCall> sounds();
void clearSounds();

}  // namespace plat::test
